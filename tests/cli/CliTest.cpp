// ht527x-cli against the simulated display, in-process on the virtual clock (the real program
// over a real pseudo-terminal is CliProgramTest.cpp).
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "link/Frames.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Ports.h"
#include "platform/Process.h"
#include "platform/Serial.h"
#include "sim/InProcessLine.h"
#include "support/CliRun.h"
#include "support/Environment.h"
#include "support/LinkState.h"

namespace {

// The process id in the name keeps test processes that run side by side from sharing a file.
// Within one process the same name gives the same path each time.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(platform::ThisProcessId())))
        .string();
}

// The raw bits of a float, as Register and SetRegister carry them for the float registers: F(1.0f)
// is 0x3F800000. Comparing bits makes a check exact, with no tolerance.
std::uint32_t F(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// Fixture for the commands run in this process. Run drives the command line, the simulated display
// answers over the in-process line, and a test then looks at the exit status, the two streams and
// the display's registers. Time is virtual, so waits cost no real time and can be measured.
class CliTest : public ::testing::Test {
  protected:
    // The members are built before this body runs, so the virtual clock is in place and the
    // display exists when the line is installed. Mapping COM1 to "sim" is what lets a command
    // without --port reach the simulated display.
    CliTest() {
        sim::InstallInProcessLine(display);
        testsupport::SetEnv("HT527X_COM1", "sim");
        testsupport::ResetLinkState();
    }
    // Undoes what is shared by the whole process, so the next test starts from the same state. The
    // line is removed here, while the display it was given still exists, because members are
    // destroyed after this body. Removing a file that was never created is no error.
    ~CliTest() override {
        testsupport::ResetLinkState();
        testsupport::UnsetEnv("HT527X_COM1");
        sim::RemoveInProcessLine();
        std::filesystem::remove(file);
    }

    // Runs the command line (without the program name); its exit status, with what it printed
    // in out and err.
    int Run(const std::vector<std::string>& args) { return testsupport::RunCli(args, out, err); }

    // Parsing throws on malformed JSON, which fails the test. The ordered type keeps the keys in
    // the order of the file, so an edited backup is saved with its blocks where they were.
    nlohmann::ordered_json LoadFile() {
        std::ifstream in(file);
        return nlohmann::ordered_json::parse(in);
    }
    // The stream is a temporary that closes at the end of the statement, so the whole text is in
    // the file before the next command opens it.
    void SaveFile(const nlohmann::ordered_json& json) { std::ofstream(file) << json.dump(2); }

    platform::VirtualClock clock;
    // Refers to the clock above, so it must stay declared after it: members are built in order and
    // destroyed in reverse, and the clock then outlives its use.
    platform::ScopedClock useClock{clock};
    sim::Display display;
    std::ostringstream out, err;
    // One name for every test in the process, which is why the destructor removes the file.
    std::string file = TempPath("ht527x-cli-test.json");
};

// The two register areas take different values: 4025 and its neighbours are 16-bit integers, 7610
// and its neighbours 32-bit floats. The same commands must pick the width and the number format
// from the register's address.
TEST_F(CliTest, ReadAndWriteOneBlockThroughTheRegisterWidths) {
    EXPECT_EQ(Run({"read", "4025", "4"}), cli::kOk) << err.str();
    EXPECT_EQ(out.str(), "4025 80\n4026 20\n4027 630\n4028 2200\n");

    EXPECT_EQ(Run({"write", "4025", "55", "45"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 55u);
    EXPECT_EQ(display.Register(4026), 45u);

    // "-2e3" begins with a dash and must still be taken as a value, not as an option. It reads
    // back below as -2000, without the exponent.
    EXPECT_EQ(Run({"write", "7610", "1.5", "-2e3"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(7610), F(1.5f));
    EXPECT_EQ(display.Register(7611), F(-2000.0f));
    EXPECT_EQ(Run({"read", "7610", "2"}), cli::kOk);
    EXPECT_EQ(out.str(), "7610 1.5\n7611 -2000\n");
    // Address 1 and COM1 given outright reach the same display as the reads above, which named
    // neither.
    EXPECT_EQ(Run({"read", "7610", "1", "--address", "1", "--port", "COM1"}), cli::kOk);
}

TEST_F(CliTest, BadInputIsRefusedBeforeAnythingIsSent) {
    // Several cases sit just past a limit: 65536 does not fit 16 bits, 1e39 is above the largest
    // float (about 3.4e38), and 1e-50 is below the smallest one and would turn into zero. Address
    // 0 is the broadcast address, which no device answers, so a read from it is refused.
    const std::vector<std::vector<std::string>> cases = {
        {"write", "4025", "abc"},
        {"write", "4025", "65536"},
        {"write", "7610", "1e39"},
        {"write", "7610", "nan"},
        {"write", "7610", "-inf"},
        {"write", "7610", "1e-50"},
        {"read", "4025", "4", "--wait", "60001"},
        {"read", "4025", "4", "--retries", "11"},
        {"read", "4100", "1"},
        {"read", "4035", "10"},
        {"read", "4025", "0"},
        {"read", "4025", "4", "--address", "0"},
        {"read", "4025", "4", "--speed", "1200"},
        {"read", "4025", "4", "--framing", "7n1"},
        {"read", "4025", "4", "--port", "COM" + std::to_string(platform::MostComPorts() + 1)},
        {"read"},
        {"frobnicate"},
    };
    for (const auto& c : cases) {
        // Some cases are a single word, so the second argument is printed only where there is one.
        EXPECT_EQ(Run(c), cli::kBadInput) << c[0] << " " << (c.size() > 1 ? c[1] : "");
        EXPECT_FALSE(err.str().empty());
    }
    // The display is new for this test, so a count of zero shows that all the cases above were
    // turned away before a request went out.
    EXPECT_EQ(display.RequestsServed(), 0);
    EXPECT_EQ(Run({"read", "--help"}), cli::kOk);
    EXPECT_NE(out.str().find("START"), std::string::npos);
}

TEST_F(CliTest, ASilentOrRefusingDisplayIsACommunicationFailure) {
    // The display listens on address 1, so a request to address 2 meets silence.
    EXPECT_EQ(Run({"read", "4025", "4", "--address", "2"}), cli::kCommunicationFailure);
    EXPECT_NE(err.str().find("no answer"), std::string::npos) << err.str();
    // A fault given no register range applies to whatever is asked, here the write.
    display.AddFault(sim::FaultSwitch(sim::Fault::Exception));
    EXPECT_EQ(Run({"write", "4025", "1"}), cli::kCommunicationFailure);
    EXPECT_NE(err.str().find("exception 4"), std::string::npos) << err.str();
    // The variable is read again for each command, so the change takes effect on the next one. The
    // fixture's destructor unsets it whatever its value.
    testsupport::SetEnv("HT527X_COM1", "/dev/nonexistent-ht527x");
    EXPECT_EQ(Run({"read", "4025", "4"}), cli::kCommunicationFailure);
    // The failed open is recorded outside the command, so its reason can be asked for after the
    // command has returned.
    EXPECT_EQ(platform::LastOpenFailure().state, platform::PortState::NoDevice);
}

TEST_F(CliTest, AWaitEndsAsSoonAsTheWholeReplyIsThere) {
    // The slave records' reply takes about 143 ms at 9600 bit/s; the windows wait 300 ms.
    EXPECT_EQ(Run({"read", "4300", "60"}), cli::kOk);
    // The reply is 60 registers of 2 bytes plus 5 bytes of framing, 125 bytes. At 11 bits each
    // that is 1375 bits, or 143 ms at 9600 bit/s. Sleeping through a fixed 300 ms window would
    // break the upper bound; giving up before the reply is whole would break the lower one.
    EXPECT_LT(clock.SleptMs(), 160);
    EXPECT_GT(clock.SleptMs(), 130);
}

// The full round: back up, compare, change the display behind the file's back, compare again and
// restore. Each block is kept twice in the file, as raw registers and as readable fields.
TEST_F(CliTest, BackupChangeDiffRestore) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    const nlohmann::ordered_json json = LoadFile();
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["line"]["framing"], "8n2");
    EXPECT_EQ(json["blocks"]["brightness"]["registers"], (std::vector<int>{80, 20, 630, 2200}));
    // Times are held as hours times 100 plus minutes, so register 4027 with 630 reads as 06:30.
    EXPECT_EQ(json["blocks"]["brightness"]["fields"]["day from"], "06:30");
    // The quotation marks are part of the field's text, not just of the JSON around it.
    EXPECT_EQ(json["blocks"]["lines"]["fields"]["line 1 format"], "\"float 0.0\"");
    // Float registers are kept as their bit patterns in integer form, so a restore gives back the
    // exact value with no rounding through decimal text.
    EXPECT_EQ(json["blocks"]["alarm values"]["registers"][0], F(10.0f));
    EXPECT_EQ(json["blocks"]["serial"]["registers"], (std::vector<int>{1, 1, 2}));
    EXPECT_FALSE(json["blocks"].contains("clock"));

    EXPECT_EQ(Run({"diff", file}), cli::kOk) << err.str();
    EXPECT_EQ(out.str(), "no differences\n");

    display.SetRegister(4025, 55);
    display.SetRegister(7612, F(2.5f));
    EXPECT_EQ(Run({"diff", file}), cli::kDifferences) << err.str();
    // The alarm values come before the brightness although 4025 is the lower register, so the
    // output is not sorted by address.
    EXPECT_EQ(out.str(),
              "alarm values: line 2 alarm value 1: file 10, display 2.5\n"
              "brightness: day brightness: file 80, display 55\n");

    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 80u);
    EXPECT_EQ(display.Register(7612), F(10.0f));
    EXPECT_EQ(Run({"diff", file}), cli::kOk) << out.str();
}

// Each case spoils one register of a good backup and expects the restore to name the field at
// fault. The check covers the file before the first request, so one bad value keeps the good
// blocks from being written too.
TEST_F(CliTest, AValueAWindowWouldRefuseIsRefusedAndNothingIsSent) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    const int served = display.RequestsServed();
    struct Case {
        const char* block;
        int index;
        std::uint32_t value;
        const char* field;
    };
    // 2400 would be the time 24:00, past the last minute of the day, and 0x7FC00000 is the bit
    // pattern of a float that is not a number.
    for (const Case& c :
         {Case{"brightness", 0, 101, "day brightness"}, Case{"brightness", 2, 2400, "day from"},
          Case{"alarm values", 3, 0x7FC00000, "line 2 alarm value 2"},
          Case{"lines", 0, 0, "line 1 digits"},
          Case{"slave devices", 2, 11, "device 1 registers"}}) {
        // The good backup is loaded afresh for each case and the change saved under another name,
        // so no case inherits the bad value of the one before.
        nlohmann::ordered_json json = LoadFile();
        json["blocks"][c.block]["registers"][c.index] = c.value;
        json["blocks"][c.block].erase("fields");  // the registers alone, as edited
        const std::string changed = TempPath("ht527x-cli-changed.json");
        std::ofstream(changed) << json.dump();
        EXPECT_EQ(Run({"restore", changed}), cli::kBadInput) << c.field;
        EXPECT_NE(err.str().find(c.field), std::string::npos) << err.str();
        std::filesystem::remove(changed);
    }
    EXPECT_EQ(display.RequestsServed(), served);
}

// The counterpart of the test above: the range checks must let through values that mean "unused"
// or "nothing selected", or a display's own backup could not be put back.
TEST_F(CliTest, WhatADisplayLegitimatelyHoldsIsRestoredAsRead) {
    // Unused slave records (address, count and period 0), an empty list selection.
    display.SetRegister(4007, 0xFFFF);
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    EXPECT_EQ(LoadFile()["blocks"]["slave devices"]["registers"][14], 0);
    // A difference for the restore to undo, so that success means it really wrote and did not just
    // accept the file.
    display.SetRegister(4025, 1);
    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 80u);
    EXPECT_EQ(display.Register(4007), 0xFFFFu);
}

// Three outcomes for registers of one block: a plain restore leaves 7643 at the changed 2.0,
// --with-calibration brings back the saved 1.0, and 7645 keeps its 9.0 even then.
TEST_F(CliTest, CoefficientsOnlyWithCalibrationAndNever7645) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    display.SetRegister(7643, F(2.0f));
    display.SetRegister(7645, F(9.0f));
    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(7643), F(2.0f));
    EXPECT_EQ(Run({"restore", file, "--with-calibration"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(7643), F(1.0f));
    EXPECT_EQ(display.Register(7645), F(9.0f)) << "7645 and 7646 are never written";
}

// The three serial registers are address, framing code and speed code, so 17, 2, 4 means address
// 17 on 8e1 19200. Once they are written the display no longer answers on the line the command
// started with, and the read-back has to use the new one.
TEST_F(CliTest, WithSerialTheDisplayMovesLastAndTheCliFollowsIt) {
    nlohmann::ordered_json json;
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    json = LoadFile();
    json["blocks"]["serial"]["registers"] = {17, 2, 4};  // 8e1 19200, address 17
    // The readable text would still describe the old line, so it is dropped and the registers
    // stand alone.
    json["blocks"]["serial"].erase("fields");
    SaveFile(json);
    EXPECT_EQ(Run({"restore", file, "--with-serial"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Address(), 17);
    EXPECT_EQ(display.FramingCode(), 2);
    EXPECT_EQ(display.Baud(), 19200u);
    EXPECT_NE(out.str().find("the display now answers on 8e1 19200, address 17"), std::string::npos)
        << out.str();
    // Every command starts from its own options and remembers nothing of the move. Without these
    // three it would ask on 8n2 9600 at address 1, where the display no longer is.
    EXPECT_EQ(Run({"read", "4000", "3", "-f", "8e1", "-s", "19200", "-a", "17"}), cli::kOk);
    EXPECT_EQ(out.str(), "4000 17\n4001 2\n4002 4\n");
}

TEST_F(CliTest, DryRunPrintsTheFramesAndSendsNothing) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    const int served = display.RequestsServed();
    EXPECT_EQ(Run({"restore", file, "--dry-run", "--with-calibration"}), cli::kOk) << err.str();
    // Read byte by byte: address 01, function 10 (write several registers), start 0FB9 = 4025, 4
    // registers, 8 bytes, then 0050 = 80, 0014 = 20, 0276 = 630 and 0898 = 2200.
    EXPECT_NE(out.str().find("brightness 4025 x4: 01 10 0F B9 00 04 08 00 50 00 14 02 76 08 98"),
              std::string::npos)
        << out.str();
    // 1DDF is 7647. Two registers take 8 bytes because these are floats of 4 bytes each, and 3F 80
    // begins the pattern of 1.0. The write starts anew at 7647, which leaves 7645 and 7646 out.
    EXPECT_NE(out.str().find("coefficients 7647 x2: 01 10 1D DF 00 02 08 3F 80"), std::string::npos)
        << out.str();
    EXPECT_EQ(display.RequestsServed(), served);
}

// A backup written by the companion before the display's description moved to device/.
const std::string kOldBackup = std::string(HT527X_TEST_DATA) + "/backup-v1.json";

// Keeps the old format readable in both directions: the file must restore without a warning, and a
// backup made now must hold the same registers and the same field texts. A renamed field or a
// changed number format shows up here.
TEST_F(CliTest, ABackupOfTheFirstFormatStillRestoresAndReadsAsToday) {
    std::filesystem::copy_file(kOldBackup, file, std::filesystem::copy_options::overwrite_existing);
    display.SetRegister(4025, 55);
    display.SetRegister(4300, 0);
    display.SetRegister(7610, F(3.5f));
    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    // An empty error stream means no block of the old file was reported as missing or unknown.
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(display.Register(4025), 80u);
    EXPECT_EQ(display.Register(4300), 2u);
    EXPECT_EQ(display.Register(7610), F(10.0f));
    EXPECT_EQ(Run({"diff", file}), cli::kOk) << out.str();

    // Today's backup of the same display reads field for field as the old one did.
    const nlohmann::ordered_json old = LoadFile();
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    const nlohmann::ordered_json now = LoadFile();
    for (const auto& [key, block] : old["blocks"].items()) {
        EXPECT_EQ(now["blocks"][key]["registers"], block["registers"]) << key;
        EXPECT_EQ(now["blocks"][key]["fields"], block["fields"]) << key;
    }
    // The loop goes over the old blocks and would miss one that exists only in the new backup;
    // equal counts rule that out.
    EXPECT_EQ(now["blocks"].size(), old["blocks"].size());
}

// The file decides what is touched. A block missing from it is reported and skipped, one the
// program does not know is reported and ignored, and neither keeps the rest from being restored or
// turns the exit status into a failure.
TEST_F(CliTest, ABlockTheFileLacksIsLeftAloneAndAnUnknownOneIgnored) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    nlohmann::ordered_json json = LoadFile();
    json["blocks"].erase("brightness");
    json["blocks"]["horn"] = {{"start", 4040}, {"registers", {1, 2}}};
    SaveFile(json);
    display.SetRegister(4025, 55);
    // A change in a block that is still in the file, to show that the restore goes on past the
    // missing one.
    display.SetRegister(4006, 7);

    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    EXPECT_NE(err.str().find("block \"brightness\" is not in the file: left alone"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("block \"horn\" is not known to this program: ignored"),
              std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("  brightness: not written (not in the file)\n"), std::string::npos)
        << out.str();
    EXPECT_EQ(display.Register(4025), 55u) << "left alone";
    EXPECT_EQ(display.Register(4006), 4u) << "the other blocks restored";

    // Register 4025 still holds 55 and the original was 80, yet this is no difference: the file
    // has no brightness block to compare with.
    EXPECT_EQ(Run({"diff", file}), cli::kOk) << out.str();
    EXPECT_NE(err.str().find("\"brightness\" is not in the file"), std::string::npos);
}

// registerImage and linkSettings are globals of this process that the commands must not use as
// their own working state. After a backup, a write, a dry run and a read they are compared with
// freshly built defaults.
TEST_F(CliTest, TheCompanionLeavesTheToolsLinkImageAndEnvironmentAlone) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    EXPECT_EQ(Run({"write", "4025", "60", "10"}), cli::kOk) << err.str();
    EXPECT_EQ(Run({"restore", file, "--dry-run", "--with-serial"}), cli::kOk) << err.str();
    // Here the port is named "sim" directly and not through COM1, a second way in that must not
    // alter the environment either.
    EXPECT_EQ(Run({"read", "7610", "2", "--port", "sim", "--address", "1"}), cli::kOk) << err.str();
    EXPECT_EQ(registerImage.area4000, RegisterImage{}.area4000);
    EXPECT_EQ(registerImage.area7500, RegisterImage{}.area7500);
    EXPECT_EQ(linkSettings.deviceAddress, LinkSettings{}.deviceAddress);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_STREQ(std::getenv("HT527X_COM1"), "sim");
    EXPECT_EQ(std::getenv("HT527X_COM2"), nullptr);
}

// A write whose acknowledgement did not come back whole may have been carried out: the block
// is read back, and the command says which it was.
TEST_F(CliTest, AWriteWithABrokenAcknowledgementIsReadBack) {
    // The fault is limited to requests for 4025 and 4 registers. With every = 2 it strikes the
    // first, the third and so on, so the write is hit and the read-back gets through.
    sim::FaultSwitch brokenAck(sim::Fault::BadCrc, {4025, 4});
    brokenAck.every = 2;  // the write's acknowledgement, not the read after it
    display.AddFault(brokenAck);
    // All four registers of the block are given. A write of part of it would first read the block,
    // and that read would use up the fault meant for the write.
    EXPECT_EQ(Run({"write", "4025", "60", "10", "630", "2200"}), cli::kOk) << err.str();
    EXPECT_NE(err.str().find("write: no good acknowledgement (bad reply); the display may have "
                             "carried it out: reading it back"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("the display carried it out: every register reads back as written"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(display.Register(4025), 60u);

    // Cleared so that the new fault starts its own count and strikes the next write first.
    display.ClearFaults();
    sim::FaultSwitch silent(sim::Fault::NoAnswer, {4025, 4});
    silent.every = 2;
    display.AddFault(silent);
    EXPECT_EQ(Run({"write", "4025", "70", "10", "630", "2200"}), cli::kCommunicationFailure);
    // With this fault the request is lost, not just its reply, so 4025 still holds the 60 of the
    // first write. The other three values are unchanged between the two writes, which makes 4025
    // the register to name.
    EXPECT_NE(err.str().find("the display did not carry it out: register 4025 reads back 60, "
                             "not 70"),
              std::string::npos)
        << err.str();
}

// A display whose own line cannot be read before it is moved is not moved: nothing was sent,
// and the table says so.
TEST_F(CliTest, WithSerialNothingIsWrittenWhereTheDisplaysOwnLineCannotBeRead) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    nlohmann::ordered_json json = LoadFile();
    json["blocks"]["serial"]["registers"] = {9, 1, 2};
    json["blocks"]["serial"].erase("fields");
    SaveFile(json);
    // Without a step given, the fault strikes every request for 4000..4002, so trying again does
    // not help. It is added after the backup, which has to read the same registers.
    display.AddFault(sim::FaultSwitch(sim::Fault::BadCrc, {4000, 3}));
    EXPECT_EQ(Run({"restore", file, "--with-serial"}), cli::kCommunicationFailure);
    EXPECT_NE(out.str().find("  serial: not written (reading the display's own line first: bad "
                             "reply)"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(display.Address(), 1);
}

// A backup that cannot be written says why, and leaves nothing beside where it would be.
TEST_F(CliTest, ABackupThatCannotBeWrittenSaysWhy) {
    // The folder does not exist, so the file cannot be created in it.
    const std::string nowhere = TempPath("ht527x-no-such-folder") + "/display.json";
    EXPECT_EQ(Run({"backup", nowhere}), cli::kBadInput);
    // The system's own words: "No such file or directory", on Windows "path not found".
    const std::string said = "ht527x-cli backup: cannot write " + nowhere + ": ";
    // A search that may match at position 0 alone, in other words a test that the message starts
    // with this text.
    EXPECT_EQ(err.str().rfind(said, 0), 0u) << err.str();
    // The 1 stands for the line end, so at least one character of a reason must follow the colon.
    EXPECT_GT(err.str().size(), said.size() + 1) << "a reason follows";
#ifndef _WIN32
    EXPECT_EQ(err.str(), said + std::strerror(ENOENT) + "\n");
#endif
    EXPECT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    // The name a backup goes under while it is being written; after a success it must be gone.
    EXPECT_FALSE(std::filesystem::exists(file + ".partial"));
}

TEST_F(CliTest, ScanFindsADisplayWhoseLineWasForgotten) {
    // The arguments are address, framing code and speed code, in that order.
    display.SetLine(77, 3, 8);  // 8o1, 76800 bit/s, address 77
    EXPECT_EQ(Run({"scan"}), cli::kOk) << err.str();
    EXPECT_NE(out.str().find("found: 8o1 76800, address 77\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("--framing 8o1 --speed 76800 --address 77"), std::string::npos);
    EXPECT_NE(out.str().find("lack 76800"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("scan: 8o1 76800"), std::string::npos);

    display.SetLine(1, 1, 2);
    // The given address does not narrow the search: the display is at 1 and is found although 9
    // was asked for.
    EXPECT_EQ(Run({"scan", "--address", "9"}), cli::kOk);
    EXPECT_NE(out.str().find("found: 8n2 9600, address 1\n"), std::string::npos)
        << "address 1 is tried early";
    EXPECT_LT(display.RequestsServed(), 5);
}

// The display gives no answer at all, so the scan cannot end by finding it and the stop is what
// ends it.
TEST_F(CliTest, AStoppedScanEndsCleanly) {
    display.SetLine(200, 0, 0);
    cli::RequestStop(platform::kStopInterrupt);  // stands for Ctrl-C before the run: each run starts afresh
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    // Stop from inside: the first probe's wait stops the scan.
    struct StopOnSleep : platform::SleepObserver {
        // Called whenever the command is about to wait, which lets the test act in the middle of a
        // run without a second thread.
        void SleepBegins(std::uint32_t) override { cli::RequestStop(platform::kStopInterrupt); }
        void SleepEnds() override {}
    } stopper;
    platform::SetSleepObserver(&stopper);
    // 128 plus 2, the number of the interrupt signal, as a shell reports it.
    EXPECT_EQ(Run({"scan"}), 130);
    // The observer is a local object and must be taken out before it goes out of scope.
    platform::SetSleepObserver(nullptr);
    EXPECT_NE(err.str().find(std::string("scan: stopped by ") +
                            platform::StopRequestName(platform::kStopInterrupt)),
              std::string::npos)
        << err.str();
    EXPECT_EQ(linkSettings.isOpen, 0) << "the port is closed";
}

// `write` refuses what a restore refuses, before anything is written; --raw sends the values
// as given, and the display's own line moves only with --with-serial, followed.
TEST_F(CliTest, AWriteIsCheckedAsARestoreIsAndTheOwnLineIsFollowed) {
    // Counts the requests whose second byte, the Modbus function code, is 16: write several
    // registers. The total of requests would not do, because checking a partial write may read the
    // rest of the block first.
    const auto writes = [this] {
        int n = 0;
        for (const auto& request : display.RecentRequests()) n += request.at(1) == 16;
        return n;
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // 2460 is neither a valid hour nor a valid minute. Writing 4001 alone is refused even with
    // --with-serial, since following the display takes address, framing and speed together. 248 is
    // one past the highest Modbus address, 247.
    const Case refused[] = {
        {{"write", "4025", "101"}, cli::kBadInput, "brightness: day brightness: 101"},
        {{"write", "4027", "2460"}, cli::kBadInput, "brightness: "},
        {{"write", "4001", "3"}, cli::kBadInput, "pass --with-serial and the command follows it"},
        {{"write", "4000", "7", "3", "4"}, cli::kBadInput, "pass --with-serial"},
        {{"write", "4001", "3", "--with-serial"}, cli::kBadInput, "write 4000 ADDRESS FRAMING SPEED"},
        {{"write", "4000", "248", "3", "4", "--with-serial"}, cli::kBadInput, "serial: "},
    };
    for (const Case& c : refused) {
        const int before = writes();
        EXPECT_EQ(Run(c.args), c.status) << c.args[1];
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(writes(), before) << c.args[1] << ": nothing written";
    }
    EXPECT_EQ(display.Register(4025), 80u);

    // As given: the display itself refuses it.
    EXPECT_EQ(Run({"write", "4025", "101", "--raw"}), cli::kCommunicationFailure);
    // Exception 3 comes from the display, which shows that --raw passed the value on unchecked.
    EXPECT_NE(err.str().find("exception 3 (illegal data value)"), std::string::npos) << err.str();

    // Codes 3 and 4 are 8o1 and 19200, so the command has to read back on that line at address 7.
    EXPECT_EQ(Run({"write", "4000", "7", "3", "4", "--with-serial"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Address(), 7);
    EXPECT_EQ(display.Baud(), 19200u);
    EXPECT_NE(out.str().find("serial: the display now answers on 8o1 19200, address 7"),
              std::string::npos)
        << out.str();
}

// A converter between the PC and the display whose serial side is set on its own (a gateway):
// the display answers whatever the PC's port is set to.
class Converter final : public platform::Transport {
  public:
    // Takes over the inner port but only refers to the display, which must outlive every port
    // opened through this class.
    Converter(std::unique_ptr<platform::Transport> inner, const sim::Display& display)
        : inner_(std::move(inner)), display_(display) {}
    // The settings the PC asks for are dropped and the display's present framing and speed used in
    // their place. Success therefore says nothing about whether the PC's choice fits the display.
    bool Configure(const platform::SerialSettings&) override {
        return inner_->Configure(modbus::SettingsForFraming(display_.FramingCode(), display_.Baud()));
    }
    bool SetRts(bool on) override { return inner_->SetRts(on); }
    long Write(const std::uint8_t* data, std::size_t length) override {
        // The display may have moved since the PC last set its side: the converter follows.
        Configure({});
        return inner_->Write(data, length);
    }
    bool WaitTransmitted() override { return inner_->WaitTransmitted(); }
    long BytesWaiting() override { return inner_->BytesWaiting(); }
    long Read(std::uint8_t* data, std::size_t length) override { return inner_->Read(data, length); }
    bool Purge(bool input, bool output) override { return inner_->Purge(input, output); }

  private:
    std::unique_ptr<platform::Transport> inner_;
    const sim::Display& display_;
};

TEST_F(CliTest, BehindAGatewayTheDisplaysOwnLineIsWhatIsKeptAndOnlyTheAddressFollows) {
    // The factory wraps a new simulated port each time one is opened. It holds a pointer to this
    // fixture, so it has to be unregistered before the test ends.
    platform::RegisterBackend("converter", [this](const platform::PortName&) {
        return std::unique_ptr<platform::Transport>(std::make_unique<Converter>(
            platform::OpenPort(*platform::ParsePort("sim")), display));
    });
    testsupport::SetEnv("HT527X_COM2", "converter");
    display.SetLine(1, 1, 2);  // 8n2 9600: registers 4000..4002 hold 1, 1, 2
    // 8o1 19200 is not the display's line, yet the backup works because the converter sets its own
    // side. This is how the line that answered and the line the display holds come apart.
    ASSERT_EQ(Run({"backup", file, "--port", "COM2", "--framing", "8o1", "--speed", "19200"}),
              cli::kOk)
        << err.str();
    // The file keeps what registers 4000..4002 hold, not the options the command was given.
    EXPECT_EQ(LoadFile()["blocks"]["serial"]["registers"], (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(err.str(),
              "ht527x-cli: the display holds 8n2 9600, address 1 as its own line, but answered "
              "on 8o1 19200, address 1 (a gateway or converter in between?); its own is what is "
              "kept\n");

    // Restoring that file leaves the display where it is.
    EXPECT_EQ(Run({"restore", file, "--with-serial", "--port", "COM2", "-f", "8o1", "-s", "19200"}),
              cli::kOk)
        << err.str();
    EXPECT_NE(out.str().find("serial: the display holds 8n2 9600, address 1 already"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(display.FramingCode(), 1);
    EXPECT_EQ(display.Baud(), 9600u);

    // A new address is followed; the port keeps its framing and speed.
    nlohmann::ordered_json json = LoadFile();
    // Framing and speed stay as the display holds them; the address is the one change.
    json["blocks"]["serial"]["registers"] = {9, 1, 2};
    json["blocks"]["serial"].erase("fields");
    SaveFile(json);
    EXPECT_EQ(Run({"restore", file, "--with-serial", "--port", "COM2", "-f", "8o1", "-s", "19200"}),
              cli::kOk)
        << err.str();
    EXPECT_EQ(display.Address(), 9);
    // The message gives the port's 8o1 19200 with the new address. Switching the port to the
    // display's own 8n2 9600 would be wrong behind a converter.
    EXPECT_NE(out.str().find("serial: the display now answers on 8o1 19200, address 9"),
              std::string::npos)
        << out.str();
    testsupport::UnsetEnv("HT527X_COM2");
    platform::UnregisterBackend("converter");
}

// A broadcast has no reply, so nothing can be read first to check a partial write. Such a write is
// refused unless --raw gives up the check, and the command returns without a reply window.
TEST_F(CliTest, ABroadcastWriteReachesTheDisplayAndIsNotWaitedFor) {
    const std::int64_t before = clock.MonotonicUs();
    EXPECT_EQ(Run({"write", "4025", "61", "12", "--address", "0"}), cli::kBadInput);
    EXPECT_NE(err.str().find("brightness: the write covers part of the block, which a broadcast "
                             "cannot read to check; write all of 4025 .. 4028"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(Run({"write", "4025", "61", "12", "--address", "0", "--raw"}), cli::kOk)
        << err.str();
    // The clock is virtual and counts in microseconds, so this bounds both commands together to 10
    // ms.
    EXPECT_LT(clock.MonotonicUs() - before, 10'000) << "no wait for a reply";
    EXPECT_EQ(display.Register(4025), 61u);
    EXPECT_EQ(display.Register(4026), 12u);
    EXPECT_NE(err.str().find("none answers a broadcast"), std::string::npos) << err.str();
    // Address 0 is accepted for a write but not for a read, which would have nothing to print.
    EXPECT_EQ(Run({"read", "4025", "2", "--address", "0"}), cli::kBadInput);
    EXPECT_EQ(err.str(), "ht527x-cli: --address: 1 .. 247, not 0\n");
}

// Whatever came back from the write of the display's own line, the companion looks for the
// display where it should now be, and finds it there.
TEST_F(CliTest, WithSerialTheDisplayIsFoundOnItsNewLineWhateverTheAcknowledgement) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    nlohmann::ordered_json json = LoadFile();
    // With the other blocks gone the restore has the serial block alone to write, so the faults
    // below bear on the move and nothing else.
    for (const char* other : {"master line", "lines", "alarm values", "brightness",
                              "slave devices", "coefficients"})
        json["blocks"].erase(other);
    json["blocks"]["serial"]["registers"] = {7, 3, 4};  // 8o1 19200, address 7
    json["blocks"]["serial"].erase("fields");
    SaveFile(json);
    struct Case {
        sim::Fault fault;
        std::uint32_t lateMs;
        int cutBytes;  // 8: the whole acknowledgement is lost
    };
    // An acknowledgement is 8 bytes: address, function, start, count and checksum. Cutting 2
    // leaves a damaged reply, cutting 8 leaves silence.
    for (const Case& c : {Case{sim::Fault::BadCrc, 0, 2}, Case{sim::Fault::Truncated, 0, 2},
                          Case{sim::Fault::Truncated, 0, 8}, Case{sim::Fault::Late, 400, 2}}) {
        display.ClearFaults();
        // The pass before moved the display to address 7, so it is put back where the restore will
        // first look for it.
        display.SetLine(1, 1, 2);
        // The read of what the display holds goes through; the write and all that follows on
        // 4000..4002 meet the fault.
        sim::FaultSwitch fault(c.fault, {4000, 3, 0});
        fault.fromRequest = 2;
        fault.lateMs = c.lateMs;
        fault.cutBytes = c.cutBytes;
        display.AddFault(fault);
        EXPECT_EQ(Run({"restore", file, "--with-serial"}), cli::kOk)
            << sim::FaultName(c.fault) << "\n" << err.str();
        EXPECT_EQ(display.Address(), 7) << sim::FaultName(c.fault);
        EXPECT_NE(out.str().find("serial: the display now answers on 8o1 19200, address 7"),
                  std::string::npos)
            << sim::FaultName(c.fault) << "\n" << out.str();
        EXPECT_NE(out.str().find("  serial: written and read back\n"), std::string::npos)
            << out.str();
    }

    // A display that refuses its new line is where it was, and the companion says how to
    // reach it.
    display.ClearFaults();
    display.SetLine(1, 1, 2);
    // Here the write is refused and not merely answered badly, so the display keeps its old line.
    // The error has to give the options that still reach it.
    sim::FaultSwitch refuse(sim::Fault::Exception, {4000, 3, 0});
    refuse.fromRequest = 2;
    display.AddFault(refuse);
    EXPECT_EQ(Run({"restore", file, "--with-serial"}), cli::kCommunicationFailure);
    EXPECT_NE(err.str().find("the display did not take its new line; it still answers on 8n2 "
                             "9600, address 1: ht527x-cli --port COM1 --framing 8n2 --speed 9600 "
                             "--address 1"),
              std::string::npos)
        << err.str();
}

// A line that loses every other request, or puts noise in front of every reply: each exchange
// is tried again, and the whole display is backed up, compared and restored.
TEST_F(CliTest, ALossyOrNoisyLineStillBacksUpComparesAndRestores) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    // One register from each of two blocks, remembered before any fault so that both restores can
    // be checked against them.
    const std::uint32_t night = display.Register(4026), slave = display.Register(4310);
    sim::FaultSwitch halfLost(sim::Fault::NoAnswer);
    // The first request is lost and the second gets through, so a single retry is enough for each
    // exchange.
    halfLost.every = 2;
    const sim::FaultSwitch noise(sim::Fault::StrayBytes);
    for (const sim::FaultSwitch& fault : {halfLost, noise}) {
        display.ClearFaults();
        display.AddFault(fault);
        // Set again for each fault, because the restore of the pass before has put both values
        // back.
        display.SetRegister(4026, night + 1);
        display.SetRegister(4310, slave + 1);
        EXPECT_EQ(Run({"diff", file}), cli::kDifferences) << err.str();
        EXPECT_EQ(Run({"restore", file}), cli::kOk) << sim::FaultName(fault.fault) << "\n"
                                                    << err.str();
        EXPECT_EQ(display.Register(4026), night);
        EXPECT_EQ(display.Register(4310), slave);
        // Written beside the first backup and not over it, since the comparison below still needs
        // the original values.
        EXPECT_EQ(Run({"backup", file + ".again"}), cli::kOk) << err.str();
        std::filesystem::remove(file + ".again");
        EXPECT_EQ(Run({"diff", file}), cli::kOk) << out.str();
    }
    // Without retries, the lost half fails.
    display.ClearFaults();
    display.AddFault(halfLost);
    display.SetRegister(4026, night + 1);
    // With no second try the first lost request is final. The table of blocks must be printed all
    // the same.
    EXPECT_EQ(Run({"restore", file, "--retries", "0"}), cli::kCommunicationFailure);
    EXPECT_NE(out.str().find("blocks:\n"), std::string::npos) << out.str();
}

// A stop between blocks ends the restore at once and says what became of every block.
TEST_F(CliTest, AStoppedRestoreSaysWhatItWroteAndWhatItLeft) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    struct StopPartWay : platform::SleepObserver {
        int sleeps = 0;
        void SleepBegins(std::uint32_t) override {
            // Equality makes the stop happen once. The 40th wait must fall after the first block
            // is done and before the serial one; a change in how many waits an exchange takes may
            // move it, and the number then has to follow.
            if (++sleeps == 40) cli::RequestStop(platform::kStopTerminate);
        }
        void SleepEnds() override {}
    } stopper;
    // Installed after the backup, so the count covers the restore alone.
    platform::SetSleepObserver(&stopper);
    const int status = Run({"restore", file, "--with-serial"});
    platform::SetSleepObserver(nullptr);
    // 128 plus 15, the number of the terminate signal.
    EXPECT_EQ(status, 143);
    // If the table were missing, the search would give npos and substr would throw, which fails
    // the test.
    const std::string table = out.str().substr(out.str().find("blocks:\n"));
    EXPECT_NE(table.find("  master line: written and read back\n"), std::string::npos) << table;
    const std::string stopped =
        std::string("(stopped by ") + platform::StopRequestName(platform::kStopTerminate) + ")";
    EXPECT_NE(table.find(stopped), std::string::npos) << table;
    EXPECT_NE(table.find("  serial: not written " + stopped + "\n"), std::string::npos)
        << table;
    // This block keeps its own reason: it would have been left out without the stop as well.
    EXPECT_NE(table.find("  coefficients: not written (needs --with-calibration)\n"),
              std::string::npos)
        << table;
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty list, which the caller's check of the count reports.
std::vector<std::string> LinesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a trace line says after its time: "-> 01 03 ..  read brightness".
std::string AfterTime(const std::string& line) {
    // The time "2026-03-04 05:00:00.000" and the blank after it are 24 characters. A shorter line
    // is returned whole, so it shows up in the failed comparison.
    return line.size() > 24 ? line.substr(24) : line;
}

}  // namespace

TEST_F(CliTest, TraceAppendsEveryFrameInTheDisplaysWords) {
    const std::string trace = TempPath("ht527x-cli-trace.txt");
    // A trace is appended to, so a file left from an earlier run would add its lines to the count.
    std::filesystem::remove(trace);
    // A fixed wall time makes the time at the start of a line predictable.
    clock.SetWall(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5});
    EXPECT_EQ(Run({"--trace", trace, "read", "4025", "4"}), cli::kOk) << err.str();
    // Together the two faults send the request back first and then an exception, so one write
    // leaves three lines in the trace.
    display.AddFault(sim::FaultSwitch(sim::Fault::Echo));
    display.AddFault(sim::FaultSwitch(sim::Fault::Exception));
    // --raw leaves out the read that would come before a partial write, and --retries 0 the
    // further attempts. That makes five lines with the two of the read above.
    EXPECT_EQ(Run({"--trace", trace, "--retries", "0", "write", "--raw", "4025", "60", "10"}),
              cli::kCommunicationFailure);
    EXPECT_EQ(err.str().find("trace"), std::string::npos) << err.str();

    const std::vector<std::string> lines = LinesOf(trace);
    ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].substr(0, 24), "2026-03-04 05:00:00.000 ");
    const std::vector<std::string> expected = {
        "-> 01 03 0F B9 00 04 96 F8  read brightness",
        "<- 01 03 08 00 50 00 14 02 76 08 98 13 D9  brightness: day brightness 80, night "
        "brightness 20, day from 06:30, night from 22:00",
        "-> 01 10 0F B9 00 02 04 00 3C 00 0A 39 4A  write brightness: day brightness 60, night "
        "brightness 10",
        "<- 01 10 0F B9 00 02 04 00 3C 00 0A 39 4A  [echo]  write brightness: day brightness 60, "
        "night brightness 10",
        "<- 01 90 04 4D C3  [exception 4 (slave device failure)]  brightness refused",
    };
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(AfterTime(lines[i]), expected[i]);
    std::filesystem::remove(trace);
}

TEST_F(CliTest, ATraceThatCannotBeWrittenIsSaidOnceAndTheCommandGoesOn) {
    // A directory cannot be opened for writing, which makes the trace fail without touching
    // permissions.
    const std::string directory = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(Run({"--trace", directory, "read", "4025", "4"}), cli::kOk);
    EXPECT_EQ(out.str(), "4025 80\n4026 20\n4027 630\n4028 2200\n");
    // The whole error stream is compared: the read has a request and a reply to trace, and the
    // complaint must still appear once.
    EXPECT_EQ(err.str(), "ht527x-cli: cannot write the trace to " + directory +
                             ": Is a directory; going on without it\n");
}
