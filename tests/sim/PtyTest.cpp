// The link against the simulated display over a real pseudo-terminal: the termios path. These
// tests take real time, since the link sleeps its waits on the real clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Version.h"
#include "sim/LinkFixture.h"
#include "sim/PtyHost.h"
#include "support/Processes.h"

using namespace device;

namespace {

// Drives the process-wide link over a real pseudo-terminal, first against a host running in the
// test process, then against the simulator program as a child process. The PtyTest fixture opens
// and starts the host on a temporary link path and maps COM1 to that path. Its tests put values
// into registerImage, run WriteExchange and ReadExchange with real waits, and compare the image
// with the display's registers. The SimProgram tests judge the program from outside, by its
// output, its exit status and the link path it makes and removes.
std::string TempLink(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "-" + std::to_string(getpid())))
        .string();
}

// The members, `link` among them, are initialised before the constructor body opens the host. The
// fallback name in `link` must therefore stay the same as the one given to Open, or COM1 would
// lead to a path nobody serves.
class PtyTest : public ::testing::Test {
  protected:
    PtyTest() {
        std::string error;
        // ASSERT macros cannot be used in a constructor, so the outcome is kept in `opened` and
        // each test of the fixture asserts it first.
        opened = host.Open(TempLink("ht527x-sim-test"), error);
        EXPECT_TRUE(opened) << error;
        host.Start();
    }
    // Runs before the members are destroyed, so the link lets go of the pty while the host is
    // still there.
    ~PtyTest() override { modbusLink().ClosePort(); }

    sim::Display display;
    sim::PtyHost host{display};
    bool opened = false;
    simtest::LinkOnPort link{host.LinkPath().empty() ? TempLink("ht527x-sim-test")
                                                     : host.LinkPath()};
};

// Float registers travel and are compared as raw 32-bit patterns: F(1.5f) is 0x3FC00000.
std::uint32_t F(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

TEST_F(PtyTest, EveryBlockRoundTrips) {
    ASSERT_TRUE(opened);
    // Raised first so that the kStatus write has something to clear: 0x8100 goes down to 0x0100,
    // and 0x0201 to 0.
    display.RaiseStatus(0x8100, 0x0201);
    const struct {
        RegisterBlock block;
        std::uint32_t readMs, writeMs;
        // Needs one value for each register of the block, because the loops below index it up to
        // the block's count.
        std::vector<std::uint32_t> values;
    } cases[] = {
        {blocks::kDeviceSerial, 500, 200, {1, 1, 2}},  // the display's own line, unchanged
        {blocks::kMasterLine, 300, 500, {25, 2, 8}},
        {blocks::kDisplayLines, 500, 500, {5, 2, 10, 0, 0, 0, 0, 0, 3, 4, 5, 1, 20, 6, 149, 1}},
        {blocks::kClock, 1000, 500, {2029, 305, 907}},
        {blocks::kBrightness, 500, 500, {60, 5, 745, 2130}},
        {blocks::kStatus, 500, 500, {0x0100, 0x0000}},  // flags cleared but one
        {blocks::kSlaveDevices, 300, 1000,
         [] {
             std::vector<std::uint32_t> v(60, 0);
             // Ten records of six registers fill the 60 values; the last one, k = 9, is 19, 9000,
             // 10, 2, 51, 1 from index 54 on.
             for (int k = 0; k < 10; ++k) {
                 v[6 * k] = 10 + k;
                 v[6 * k + 1] = 1000 * k;
                 v[6 * k + 2] = 1 + k;
                 v[6 * k + 3] = k % 7;
                 v[6 * k + 4] = 60 - k;
                 v[6 * k + 5] = k % 2;
             }
             return v;
         }()},
        {blocks::kAlarmValues, 500, 500, {F(0.1f), F(-1), F(2), F(3), F(4), F(5), F(6), F(7)}},
        {blocks::kCoefficients, 500, 500, {F(6.25f), F(-25), F(0), F(0), F(2), F(1.5f)}},
    };
    for (const auto& c : cases) {
        const RegisterBlock& b = c.block;
        for (int i = 0; i < b.count; ++i) registerImage.Slot(b.start + i) = c.values[i];
        EXPECT_EQ(WriteExchange(b.start, b.count, c.writeMs), WriteOutcome::ReplyArrived)
            << b.start;
        for (int i = 0; i < b.count; ++i) {
            EXPECT_EQ(display.Register(b.start + i), c.values[i]) << b.start + i;
            // Overwrites the image with a value no case uses, so the check after the read cannot
            // pass on what was left from the write.
            registerImage.Slot(b.start + i) = 0xFFFF;
        }
        EXPECT_EQ(ReadExchange(b.start, b.count, b.type, c.readMs), ReadOutcome::Stored) << b.start;
        for (int i = 0; i < b.count; ++i)
            EXPECT_EQ(registerImage.Value(b.start + i), c.values[i]) << b.start + i;
    }
    // No message box of any kind may appear, not just no communication error.
    EXPECT_EQ(link.boxes.Boxes().size(), 0u);
}

TEST_F(PtyTest, SerialParameterChange) {
    ASSERT_TRUE(opened);
    // Address 9, 8o1, 14400 bit/s (speed code 3, a rate termios can only set with BOTHER).
    registerImage.Slot(4000) = 9;
    registerImage.Slot(4001) = 3;
    registerImage.Slot(4002) = 3;
    // The link is still on its old settings here, so the acknowledgement has to come before the
    // display changes over.
    EXPECT_EQ(WriteExchange(4000, 3, 500), WriteOutcome::ReplyArrived);
    EXPECT_EQ(display.Address(), 9);
    EXPECT_EQ(display.Line().baud, 14400u);

    // At the old settings it no longer answers, not even to its new address.
    linkSettings.deviceAddress = 9;
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    EXPECT_EQ(link.CommunicationErrors(), 1);

    // With the address already set to 9, only the line settings were still wrong; reopening with
    // framing 3 and speed 3 makes them match.
    ASSERT_EQ(modbusLink().OpenPort(0, 3, 3), 1);
    // Cleared so that the 9 expected below can only come from the display.
    registerImage.Slot(4000) = 0;
    EXPECT_EQ(ReadExchange(4000, 3, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4000), 9u);
    EXPECT_EQ(registerImage.Value(4001), 3u);
    EXPECT_EQ(registerImage.Value(4002), 3u);
    EXPECT_EQ(link.CommunicationErrors(), 1);
}

TEST_F(PtyTest, EvenParityIsServedThoughAPtyCannotShowIt) {
    ASSERT_TRUE(opened);
    display.SetLine(1, 2, 2);  // 8e1, 9600 bit/s
    // The second argument is the framing code and the third the speed code, the same pair SetLine
    // was given.
    ASSERT_EQ(modbusLink().OpenPort(0, 2, 2), 1);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    // Only the framing code differs from the exchange that passed, so the missing reply is due to
    // the framing alone.
    ASSERT_EQ(modbusLink().OpenPort(0, 1, 2), 1);  // 8n2 is still told apart
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
}

// The program itself: prints its device, serves the link, logs each frame and leaves no
// symlink behind after Ctrl-C.
TEST(SimProgram, ServesLogsAndExitsCleanlyOnInterrupt) {
    const std::string linkPath = TempLink("ht527x-sim-program");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(HT527X_SIM_PROGRAM, HT527X_SIM_PROGRAM, "--link", linkPath.c_str(), "--turnaround",
              "2", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the test program's exit
        // handlers, and the parent then reads end of file instead of a first line.
        _exit(127);
    }
    // While the parent held this end open, the reading loop further down would never see end of
    // file.
    close(out[1]);
    // A failed assertion must not leave the program running.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};
    FILE* output = fdopen(out[0], "r");
    char line[512];
    // Doubles as the ready signal: fgets blocks until the program has printed its device, and the
    // link must exist by then.
    ASSERT_NE(fgets(line, sizeof line, output), nullptr);
    const std::string first = line;
    ASSERT_EQ(first.rfind("device /dev/pts/", 0), 0u) << first;
    EXPECT_TRUE(std::filesystem::is_symlink(linkPath));

    {
        // Cuts off "device " (7 characters) and the newline: "device /dev/pts/5\n" is 18 long, and
        // the 10 characters from index 7 are the path. The link thus uses the device itself, not
        // the symlink.
        simtest::LinkOnPort link(first.substr(7, first.size() - 8));
        EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
        EXPECT_EQ(registerImage.Value(4025), 80u);
        EXPECT_EQ(registerImage.Value(4027), 630u);
    }
    // A second copy leaves the served path alone.
    const testsupport::Finished second =
        testsupport::RunToEnd({HT527X_SIM_PROGRAM, "--link", linkPath});
    EXPECT_EQ(second.status, 1);
    // The pid is the one fork returned, as execl replaces the program but keeps the process.
    EXPECT_EQ(second.err, "ht527x-sim: " + linkPath + " is served by a running ht527x-sim (pid " +
                              std::to_string(child) +
                              "); stop it, or pass another --link PATH, or --no-link\n");
    EXPECT_EQ(std::filesystem::read_symlink(linkPath), first.substr(7, first.size() - 8));

    kill(child, SIGINT);
    // Reads until the program has closed its output, and only then waits for it, so it cannot
    // block on a full pipe while exiting. The device line was read earlier and is not in this log.
    std::string log;
    while (fgets(line, sizeof line, output)) log += line;
    fclose(output);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Disarms the reaper: once waited for, the pid may be given to another process.
    reaper.pid = 0;
    // The program has to catch SIGINT and exit with 0 itself; being ended by the signal would fail
    // here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath)));
    // 0F B9 is register 4025 and 00 04 the quantity; the two CRC bytes are left out of the match.
    EXPECT_NE(log.find("<- 01 03 0F B9 00 04 "), std::string::npos) << log;
    EXPECT_NE(log.find(".. read 4025 x4\n"), std::string::npos) << log;
    EXPECT_NE(log.find(".. 4 values: 80 20 630 2200\n"), std::string::npos) << log;
}

// Wrong usage ends with status 2, unlike the status 1 of a link path already served. The displays
// named by --at and --turnaround are checked against the addresses on the line: 3 is not in the
// list 1,2, and 9 is not there without an --address. An entry needs at least one argument, since
// the first one labels its failures.
TEST(SimProgram, VersionAndWrongArguments) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--version"}, 0, std::string("ht527x-sim ") + platform::kVersion + "\n", ""},
        {{"--verbose"}, 2, "", "ht527x-sim: unknown option --verbose\nTry 'ht527x-sim --help'.\n"},
        {{"COM1"}, 2, "", "ht527x-sim: unexpected argument COM1\nTry 'ht527x-sim --help'.\n"},
        {{"--speed"}, 2, "", "ht527x-sim: --speed needs a value\nTry 'ht527x-sim --help'.\n"},
        {{"--address", "1,300"}, 2, "", "ht527x-sim: address must be 1..247\nTry 'ht527x-sim --help'.\n"},
        {{"--address", "1,,2"},
         2,
         "",
         "ht527x-sim: address must be 1..247: a list such as 1,2,17 or a range such as 1-10\n"
         "Try 'ht527x-sim --help'.\n"},
        {{"--address", "5-3"}, 2, "", "ht527x-sim: address must be 1..247\nTry 'ht527x-sim --help'.\n"},
        {{"--at", "2"}, 2, "", "ht527x-sim: --at belongs after a --fault\nTry 'ht527x-sim --help'.\n"},
        {{"--address", "1,2", "--fault", "no-answer", "--at", "3"},
         2,
         "",
         "ht527x-sim: --at 3 names no display on the line\nTry 'ht527x-sim --help'.\n"},
        {{"--turnaround", "9:40"},
         2,
         "",
         "ht527x-sim: --turnaround 9:40 names no display on the line\nTry 'ht527x-sim --help'.\n"},
        {{"--fault", "sticky"}, 2, "", "ht527x-sim: no such fault: sticky\nTry 'ht527x-sim --help'.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {HT527X_SIM_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const testsupport::Finished run = testsupport::RunToEnd(arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0];
        EXPECT_EQ(run.out, c.out) << c.arguments[0];
        EXPECT_EQ(run.err, c.err) << c.arguments[0];
    }
    // A general Modbus master is warned of the 32-bit registers.
    const std::string help = testsupport::RunToEnd({HT527X_SIM_PROGRAM, "--help"}).out;
    EXPECT_NE(help.find("7500..7699, which are 32-bit: there a quantity of N means N four-byte "
                        "values"),
              std::string::npos)
        << help;
}

}  // namespace
