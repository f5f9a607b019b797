// ht527x-cli against the simulated display: in-process on the virtual clock, and the real
// program over a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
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
#include "platform/Serial.h"
#include "sim/InProcessLine.h"
#include "sim/PtyHost.h"
#include "support/LinkState.h"

namespace {

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
        .string();
}

std::uint32_t F(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

class CliTest : public ::testing::Test {
  protected:
    CliTest() {
        sim::InstallInProcessLine(display);
        setenv("HT527X_COM1", "sim", 1);
        testsupport::ResetLinkState();
    }
    ~CliTest() override {
        testsupport::ResetLinkState();
        unsetenv("HT527X_COM1");
        sim::RemoveInProcessLine();
        std::filesystem::remove(file);
    }

    // Runs the command line (without the program name); its exit status, with what it printed
    // in out and err.
    int Run(const std::vector<std::string>& args) {
        std::vector<const char*> argv = {"ht527x-cli"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        out.str("");
        err.str("");
        return cli::Run(static_cast<int>(argv.size()), argv.data(), out, err);
    }

    nlohmann::ordered_json LoadFile() {
        std::ifstream in(file);
        return nlohmann::ordered_json::parse(in);
    }
    void SaveFile(const nlohmann::ordered_json& json) { std::ofstream(file) << json.dump(2); }

    platform::VirtualClock clock;
    platform::ScopedClock useClock{clock};
    sim::Display display;
    std::ostringstream out, err;
    std::string file = TempPath("ht527x-cli-test.json");
};

TEST_F(CliTest, ReadAndWriteOneBlockThroughTheRegisterWidths) {
    EXPECT_EQ(Run({"read", "4025", "4"}), cli::kOk) << err.str();
    EXPECT_EQ(out.str(), "4025 80\n4026 20\n4027 630\n4028 2200\n");

    EXPECT_EQ(Run({"write", "4025", "55", "45"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 55u);
    EXPECT_EQ(display.Register(4026), 45u);

    EXPECT_EQ(Run({"write", "7610", "1.5", "-2e3"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(7610), F(1.5f));
    EXPECT_EQ(display.Register(7611), F(-2000.0f));
    EXPECT_EQ(Run({"read", "7610", "2"}), cli::kOk);
    EXPECT_EQ(out.str(), "7610 1.5\n7611 -2000\n");
    EXPECT_EQ(Run({"read", "7610", "1", "--address", "1", "--port", "COM1"}), cli::kOk);
}

TEST_F(CliTest, BadInputIsRefusedBeforeAnythingIsSent) {
    const std::vector<std::vector<std::string>> cases = {
        {"write", "4025", "abc"},
        {"write", "4025", "65536"},
        {"write", "7610", "1e39"},
        {"write", "7610", "nan"},
        {"read", "4100", "1"},
        {"read", "4035", "10"},
        {"read", "4025", "0"},
        {"read", "4025", "4", "--address", "0"},
        {"read", "4025", "4", "--speed", "1200"},
        {"read", "4025", "4", "--framing", "7n1"},
        {"read", "4025", "4", "--port", "COM9"},
        {"read"},
        {"frobnicate"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c), cli::kBadInput) << c[0] << " " << (c.size() > 1 ? c[1] : "");
        EXPECT_FALSE(err.str().empty());
    }
    EXPECT_EQ(display.RequestsServed(), 0);
    EXPECT_EQ(Run({"read", "--help"}), cli::kOk);
    EXPECT_NE(out.str().find("START"), std::string::npos);
}

TEST_F(CliTest, ASilentOrRefusingDisplayIsACommunicationFailure) {
    EXPECT_EQ(Run({"read", "4025", "4", "--address", "2"}), cli::kCommunicationFailure);
    EXPECT_NE(err.str().find("no answer"), std::string::npos) << err.str();
    display.AddFault(sim::FaultSwitch(sim::Fault::Exception));
    EXPECT_EQ(Run({"write", "4025", "1"}), cli::kCommunicationFailure);
    EXPECT_NE(err.str().find("exception 4"), std::string::npos) << err.str();
    setenv("HT527X_COM1", "/dev/nonexistent-ht527x", 1);
    EXPECT_EQ(Run({"read", "4025", "4"}), cli::kCommunicationFailure);
    EXPECT_EQ(platform::LastOpenFailure().state, platform::PortState::NoDevice);
}

TEST_F(CliTest, AWaitEndsAsSoonAsTheWholeReplyIsThere) {
    // The slave records' reply takes about 143 ms at 9600 bit/s; the windows wait 300 ms.
    EXPECT_EQ(Run({"read", "4300", "60"}), cli::kOk);
    EXPECT_LT(clock.SleptMs(), 160);
    EXPECT_GT(clock.SleptMs(), 130);
}

TEST_F(CliTest, BackupChangeDiffRestore) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    const nlohmann::ordered_json json = LoadFile();
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["line"]["framing"], "8n2");
    EXPECT_EQ(json["blocks"]["brightness"]["registers"], (std::vector<int>{80, 20, 630, 2200}));
    EXPECT_EQ(json["blocks"]["brightness"]["fields"]["day from"], "06:30");
    EXPECT_EQ(json["blocks"]["lines"]["fields"]["line 1 format"], "\"float 0.0\"");
    EXPECT_EQ(json["blocks"]["alarm values"]["registers"][0], F(10.0f));
    EXPECT_EQ(json["blocks"]["serial"]["registers"], (std::vector<int>{1, 1, 2}));
    EXPECT_FALSE(json["blocks"].contains("clock"));

    EXPECT_EQ(Run({"diff", file}), cli::kOk) << err.str();
    EXPECT_EQ(out.str(), "no differences\n");

    display.SetRegister(4025, 55);
    display.SetRegister(7612, F(2.5f));
    EXPECT_EQ(Run({"diff", file}), cli::kDifferences) << err.str();
    EXPECT_EQ(out.str(),
              "alarm values: line 2 alarm value 1: file 10, display 2.5\n"
              "brightness: day brightness: file 80, display 55\n");

    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 80u);
    EXPECT_EQ(display.Register(7612), F(10.0f));
    EXPECT_EQ(Run({"diff", file}), cli::kOk) << out.str();
}

TEST_F(CliTest, AValueAWindowWouldRefuseIsRefusedAndNothingIsSent) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    const int served = display.RequestsServed();
    struct Case {
        const char* block;
        int index;
        std::uint32_t value;
        const char* field;
    };
    for (const Case& c :
         {Case{"brightness", 0, 101, "day brightness"}, Case{"brightness", 2, 2400, "day from"},
          Case{"alarm values", 3, 0x7FC00000, "line 2 alarm value 2"},
          Case{"lines", 0, 0, "line 1 digits"},
          Case{"slave devices", 2, 11, "device 1 registers"}}) {
        nlohmann::ordered_json json = LoadFile();
        json["blocks"][c.block]["registers"][c.index] = c.value;
        const std::string changed = TempPath("ht527x-cli-changed.json");
        std::ofstream(changed) << json.dump();
        EXPECT_EQ(Run({"restore", changed}), cli::kBadInput) << c.field;
        EXPECT_NE(err.str().find(c.field), std::string::npos) << err.str();
        std::filesystem::remove(changed);
    }
    EXPECT_EQ(display.RequestsServed(), served);
}

TEST_F(CliTest, WhatADisplayLegitimatelyHoldsIsRestoredAsRead) {
    // Unused slave records (address, count and period 0), an empty list selection.
    display.SetRegister(4007, 0xFFFF);
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    EXPECT_EQ(LoadFile()["blocks"]["slave devices"]["registers"][14], 0);
    display.SetRegister(4025, 1);
    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    EXPECT_EQ(display.Register(4025), 80u);
    EXPECT_EQ(display.Register(4007), 0xFFFFu);
}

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

TEST_F(CliTest, WithSerialTheDisplayMovesLastAndTheCliFollowsIt) {
    nlohmann::ordered_json json;
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    json = LoadFile();
    json["blocks"]["serial"]["registers"] = {17, 2, 4};  // 8e1 19200, address 17
    SaveFile(json);
    EXPECT_EQ(Run({"restore", file, "--with-serial"}), cli::kOk) << err.str();
    EXPECT_EQ(display.Address(), 17);
    EXPECT_EQ(display.FramingCode(), 2);
    EXPECT_EQ(display.Baud(), 19200u);
    EXPECT_NE(out.str().find("the display now answers on 8e1 19200, address 17"), std::string::npos)
        << out.str();
    EXPECT_EQ(Run({"read", "4000", "3", "-f", "8e1", "-s", "19200", "-a", "17"}), cli::kOk);
    EXPECT_EQ(out.str(), "4000 17\n4001 2\n4002 4\n");
}

TEST_F(CliTest, DryRunPrintsTheFramesAndSendsNothing) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    const int served = display.RequestsServed();
    EXPECT_EQ(Run({"restore", file, "--dry-run", "--with-calibration"}), cli::kOk) << err.str();
    EXPECT_NE(out.str().find("brightness 4025 x4: 01 10 0F B9 00 04 08 00 50 00 14 02 76 08 98"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("coefficients 7647 x2: 01 10 1D DF 00 02 08 3F 80"), std::string::npos)
        << out.str();
    EXPECT_EQ(display.RequestsServed(), served);
}

// A backup written by the companion before the display's description moved to device/.
const std::string kOldBackup = std::string(HT527X_TEST_DATA) + "/backup-v1.json";

TEST_F(CliTest, ABackupOfTheFirstFormatStillRestoresAndReadsAsToday) {
    std::filesystem::copy_file(kOldBackup, file, std::filesystem::copy_options::overwrite_existing);
    display.SetRegister(4025, 55);
    display.SetRegister(4300, 0);
    display.SetRegister(7610, F(3.5f));
    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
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
    EXPECT_EQ(now["blocks"].size(), old["blocks"].size());
}

TEST_F(CliTest, ABlockTheFileLacksIsLeftAloneAndAnUnknownOneIgnored) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    nlohmann::ordered_json json = LoadFile();
    json["blocks"].erase("brightness");
    json["blocks"]["horn"] = {{"start", 4040}, {"registers", {1, 2}}};
    SaveFile(json);
    display.SetRegister(4025, 55);
    display.SetRegister(4006, 7);

    EXPECT_EQ(Run({"restore", file}), cli::kOk) << err.str();
    EXPECT_NE(err.str().find("block \"brightness\" is not in the file: left alone"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("block \"horn\" is not known to this program: ignored"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(out.str().find("brightness"), std::string::npos) << out.str();
    EXPECT_EQ(display.Register(4025), 55u) << "left alone";
    EXPECT_EQ(display.Register(4006), 4u) << "the other blocks restored";

    EXPECT_EQ(Run({"diff", file}), cli::kOk) << out.str();
    EXPECT_NE(err.str().find("\"brightness\" is not in the file"), std::string::npos);
}

TEST_F(CliTest, TheCompanionLeavesTheToolsLinkImageAndEnvironmentAlone) {
    ASSERT_EQ(Run({"backup", file}), cli::kOk) << err.str();
    EXPECT_EQ(Run({"write", "4025", "60", "10"}), cli::kOk) << err.str();
    EXPECT_EQ(Run({"restore", file, "--dry-run", "--with-serial"}), cli::kOk) << err.str();
    EXPECT_EQ(Run({"read", "7610", "2", "--port", "sim", "--address", "1"}), cli::kOk) << err.str();
    EXPECT_EQ(registerImage.area4000, RegisterImage{}.area4000);
    EXPECT_EQ(registerImage.area7500, RegisterImage{}.area7500);
    EXPECT_EQ(linkSettings.deviceAddress, LinkSettings{}.deviceAddress);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_STREQ(std::getenv("HT527X_COM1"), "sim");
    EXPECT_EQ(std::getenv("HT527X_COM2"), nullptr);
}

TEST_F(CliTest, ScanFindsADisplayWhoseLineWasForgotten) {
    display.SetLine(77, 3, 8);  // 8o1, 76800 bit/s, address 77
    EXPECT_EQ(Run({"scan"}), cli::kOk) << err.str();
    EXPECT_NE(out.str().find("found: 8o1 76800, address 77\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("--framing 8o1 --speed 76800 --address 77"), std::string::npos);
    EXPECT_NE(out.str().find("lack 76800"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("scan: 8o1 76800"), std::string::npos);

    display.SetLine(1, 1, 2);
    EXPECT_EQ(Run({"scan", "--address", "9"}), cli::kOk);
    EXPECT_NE(out.str().find("found: 8n2 9600, address 1\n"), std::string::npos)
        << "address 1 is tried early";
    EXPECT_LT(display.RequestsServed(), 5);
}

TEST_F(CliTest, AStoppedScanEndsCleanly) {
    display.SetLine(200, 0, 0);
    cli::RequestStop();  // stands for Ctrl-C: the flag is cleared when a scan starts
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    // Stop from inside: the first probe's wait stops the scan.
    struct StopOnSleep : platform::SleepObserver {
        void SleepBegins(std::uint32_t) override { cli::RequestStop(); }
        void SleepEnds() override {}
    } stopper;
    platform::SetSleepObserver(&stopper);
    EXPECT_EQ(Run({"scan"}), cli::kCommunicationFailure);
    platform::SetSleepObserver(nullptr);
    EXPECT_NE(err.str().find("scan: stopped"), std::string::npos) << err.str();
    EXPECT_EQ(linkSettings.isOpen, 0) << "the port is closed";
}

// A converter between the PC and the display whose serial side is set on its own (a gateway):
// the display answers whatever the PC's port is set to.
class Converter final : public platform::Transport {
  public:
    Converter(std::unique_ptr<platform::Transport> inner, const sim::Display& display)
        : inner_(std::move(inner)), display_(display) {}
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
    platform::RegisterBackend("converter", [this](const platform::PortName&) {
        return std::unique_ptr<platform::Transport>(std::make_unique<Converter>(
            platform::OpenPort(*platform::ParsePort("sim")), display));
    });
    setenv("HT527X_COM2", "converter", 1);
    display.SetLine(1, 1, 2);  // 8n2 9600: registers 4000..4002 hold 1, 1, 2
    ASSERT_EQ(Run({"backup", file, "--port", "COM2", "--framing", "8o1", "--speed", "19200"}),
              cli::kOk)
        << err.str();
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
    json["blocks"]["serial"]["registers"] = {9, 1, 2};
    SaveFile(json);
    EXPECT_EQ(Run({"restore", file, "--with-serial", "--port", "COM2", "-f", "8o1", "-s", "19200"}),
              cli::kOk)
        << err.str();
    EXPECT_EQ(display.Address(), 9);
    EXPECT_NE(out.str().find("serial: the display now answers on 8o1 19200, address 9"),
              std::string::npos)
        << out.str();
    unsetenv("HT527X_COM2");
    platform::UnregisterBackend("converter");
}

TEST_F(CliTest, ABroadcastWriteReachesTheDisplayAndIsNotWaitedFor) {
    const std::int64_t before = clock.MonotonicUs();
    EXPECT_EQ(Run({"write", "4025", "61", "12", "--address", "0"}), cli::kOk) << err.str();
    EXPECT_LT(clock.MonotonicUs() - before, 10'000) << "no wait for a reply";
    EXPECT_EQ(display.Register(4025), 61u);
    EXPECT_EQ(display.Register(4026), 12u);
    EXPECT_NE(err.str().find("none answers a broadcast"), std::string::npos) << err.str();
    EXPECT_EQ(Run({"read", "4025", "2", "--address", "0"}), cli::kBadInput);
    EXPECT_EQ(err.str(), "ht527x-cli: --address: 1 .. 247, not 0\n");
}

// The real program over a real pseudo-terminal, in real time.
TEST(CliProgram, BackupChangeDiffRestoreOverAPty) {
    sim::Display display;
    sim::PtyHost host(display);
    std::string error;
    ASSERT_TRUE(host.Open(TempPath("ht527x-cli-pty"), error)) << error;
    host.Start();
    const std::string backup = TempPath("ht527x-cli-pty.json");
    const auto run = [&](const std::string& args) {
        const std::string command = std::string(HT527X_CLI_PROGRAM) + " --port " +
                                    host.DevicePath() + " " + args + " > " + backup + ".out 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("backup " + backup), 0);
    EXPECT_EQ(run("write 4026 33"), 0);
    EXPECT_EQ(display.Register(4026), 33u);
    EXPECT_EQ(run("diff " + backup), 3);
    std::ifstream diff(backup + ".out");
    std::string text((std::istreambuf_iterator<char>(diff)), {});
    EXPECT_EQ(text, "brightness: night brightness: file 20, display 33\n");
    EXPECT_EQ(run("restore " + backup), 0);
    EXPECT_EQ(display.Register(4026), 20u);
    EXPECT_EQ(run("diff " + backup), 0);
    std::filesystem::remove(backup);
    std::filesystem::remove(backup + ".out");
}

// A display that answers a write late, with an exception, in real time over a pty: the
// companion's next commands take that exception for nobody's answer but the write's.
TEST(CliProgram, ALateExceptionToAnEarlierRequestIsNotTheAnswer) {
    sim::Display display;
    sim::FaultSwitch exception(sim::Fault::Exception, {7610, 8, 0});
    sim::FaultSwitch late(sim::Fault::Late, {7610, 8, 0});
    late.lateMs = 150;
    display.AddFault(exception);
    display.AddFault(late);
    sim::PtyHost host(display);
    std::string error;
    ASSERT_TRUE(host.Open("", error)) << error;
    host.Start();
    std::ostringstream out, err;
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"ht527x-cli", "--port", host.DevicePath()});
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        out.str("");
        err.str("");
        return cli::Run(static_cast<int>(argv.size()), argv.data(), out, err);
    };
    // The write is given up after 20 ms; its exception comes about 150 ms after it.
    EXPECT_EQ(run({"write", "7610", "1", "2", "--wait", "20"}), cli::kCommunicationFailure);
    EXPECT_EQ(run({"read", "4025", "4", "--wait", "1000"}), cli::kOk) << err.str();
    EXPECT_EQ(out.str(), "4025 80\n4026 20\n4027 630\n4028 2200\n");

    // A scan whose first probe, on a line the display does not use, hears that exception.
    EXPECT_EQ(run({"write", "7610", "1", "2", "--wait", "20"}), cli::kCommunicationFailure);
    EXPECT_EQ(run({"scan", "--framing", "8n1", "--speed", "115200", "--wait", "300"}), cli::kOk)
        << err.str();
    EXPECT_NE(out.str().find("found: 8n2 9600, address 1\n"), std::string::npos) << out.str();
}

// At 2400 bit/s a request takes 33 ms on the line and the slave devices' table 573 ms: the
// companion waits for every whole reply.
TEST(CliProgram, TheWholeDisplayIsBackedUpAndRestoredAt2400BitPerSecond) {
    sim::Display display;
    display.SetLine(5, 3, 0);  // 8o1 2400, address 5
    sim::PtyHost host(display);
    std::string error;
    ASSERT_TRUE(host.Open("", error)) << error;
    host.Start();
    const std::string backup = TempPath("ht527x-cli-2400.json");
    const auto run = [&](std::vector<std::string> args) {
        const std::vector<std::string> line = {"ht527x-cli", "--port", host.DevicePath(),
                                               "--framing", "8o1", "--speed", "2400",
                                               "--address", "5"};
        args.insert(args.begin(), line.begin(), line.end());
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::ostringstream out, err;
        const int status = cli::Run(static_cast<int>(argv.size()), argv.data(), out, err);
        EXPECT_EQ(status, cli::kOk) << err.str();
        return status;
    };
    ASSERT_EQ(run({"backup", backup}), cli::kOk);
    const std::uint32_t slave = display.Register(4301);
    display.SetRegister(4301, slave + 1);
    display.SetRegister(4026, 33);
    EXPECT_EQ(run({"restore", backup, "--with-calibration", "--with-serial"}), cli::kOk);
    EXPECT_EQ(display.Register(4301), slave);
    EXPECT_EQ(display.Register(4026), 20u);
    EXPECT_EQ(display.Address(), 5);
    EXPECT_EQ(display.Baud(), 2400u);
    std::filesystem::remove(backup);
}

}  // namespace
