// ht527x-cli monitor: a listener that never sends, its captures, and the real program on the
// simulated display's tap while another master (mbpoll) drives the line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "cli/Monitor.h"
#include "cli/Transfer.h"
#include "link/Frames.h"
#include "platform/Clock.h"
#include "platform/Ports.h"
#include "sim/PtyHost.h"
#include "support/CliRun.h"
#include "support/Frames.h"
#include "support/Processes.h"

namespace {

using testsupport::Bytes;
using testsupport::WithCrc;

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
        .string();
}

// A second adapter on a line: bytes arrive at set times on the virtual clock; it records
// everything the listener asks of it, and asks for a stop once all has been heard.
struct Listened {
    std::deque<std::pair<std::int64_t, Bytes>> arriving;
    std::vector<std::string> calls;
};

class ListenedPort : public platform::Transport {
  public:
    explicit ListenedPort(Listened& line) : line_(line) {}
    bool Configure(const platform::SerialSettings& s) override {
        line_.calls.push_back(s.listenOnly ? "configure listening" : "configure driving");
        return true;
    }
    bool SetRts(bool on) override {
        if (on) line_.calls.push_back("RTS raised");
        return true;
    }
    long Write(const std::uint8_t*, std::size_t length) override {
        line_.calls.push_back("wrote " + std::to_string(length));
        return static_cast<long>(length);
    }
    bool WaitTransmitted() override { return true; }
    long BytesWaiting() override {
        if (line_.arriving.empty()) {
            cli::RequestStop(SIGINT);
            return 0;
        }
        return line_.arriving.front().first <= platform::MonotonicUs()
                   ? static_cast<long>(line_.arriving.front().second.size())
                   : 0;
    }
    long Read(std::uint8_t* data, std::size_t length) override {
        if (BytesWaiting() <= 0) return 0;
        const Bytes bytes = line_.arriving.front().second;
        line_.arriving.pop_front();
        const std::size_t n = std::min(length, bytes.size());
        std::copy(bytes.begin(), bytes.begin() + static_cast<long>(n), data);
        return static_cast<long>(n);
    }
    bool Purge(bool, bool) override { return true; }

  private:
    Listened& line_;
};

class MonitorTest : public ::testing::Test {
  protected:
    MonitorTest() {
        platform::RegisterBackend("listened", [this](const platform::PortName&) {
            return std::make_unique<ListenedPort>(line);
        });
    }
    ~MonitorTest() override {
        platform::UnregisterBackend("listened");
        std::filesystem::remove(capture);
    }
    int Run(const std::vector<std::string>& args) { return testsupport::RunCli(args, out, err); }

    platform::VirtualClock clock;
    platform::ScopedClock useClock{clock};
    Listened line;
    std::ostringstream out, err;
    std::string capture = TempPath("ht527x-monitor.capture");
};

TEST_F(MonitorTest, ListensWithoutSendingPairsAndSavesWhatItReadsBackAlike) {
    // A read of the brightness and its reply, at 19200 bit/s, each arriving whole.
    line.arriving = {{10'000, modbus::ReadRequestFrame(1, 4025, 4)},
                     {25'000, WithCrc({1, 3, 8, 0, 80, 0, 20, 0x02, 0x76, 0x08, 0x98})},
                     {60'000, modbus::ReadRequestFrame(3, 4000, 3)}};
    ASSERT_EQ(Run({"--port", "listened", "--speed", "19200", "monitor", "--save", capture}), 0)
        << err.str();
    EXPECT_EQ(line.calls, std::vector<std::string>{"configure listening"});
    const std::string live = out.str();
    EXPECT_NE(live.find("-> 01 03 0F B9 00 04 96 F8  read brightness\n"), std::string::npos)
        << live;
    EXPECT_NE(live.find("<- 01 03 08 00 50 00 14 02 76 08 98 13 D9  brightness: day brightness "
                        "80, night brightness 20, day from 06:30, night from 22:00\n"),
              std::string::npos)
        << live;
    EXPECT_NE(live.find("[no answer]  from address 3 to: read serial"), std::string::npos) << live;
    EXPECT_NE(live.find("\nsummary: "), std::string::npos) << live;

    // The capture read back at a desk gives the same lines, times included.
    ASSERT_EQ(Run({"monitor", "--read", capture}), 0) << err.str();
    EXPECT_EQ(out.str(), live);
    ASSERT_EQ(Run({"--address", "3", "monitor", "--read", capture, "--raw"}), 0) << err.str();
    EXPECT_EQ(out.str().find("01 03 0F B9"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("-> 03 03 0F A0 00 03 "), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("[no answer]"), std::string::npos) << out.str();
}

// What the monitor says it kept, it kept: a capture that cannot be written whole (here a file
// size limit, as a full disk would) ends the run with status 1 and the reason.
TEST_F(MonitorTest, ACaptureThatCannotBeWrittenWholeIsAFailure) {
    line.arriving = {{10'000, modbus::ReadRequestFrame(1, 4025, 4)},
                     {25'000, WithCrc({1, 3, 8, 0, 80, 0, 20, 0x02, 0x76, 0x08, 0x98})}};
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        const rlimit small{60, 60};  // the header line and little more
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_IGN);
        const int status = Run({"--port", "listened", "monitor", "--save", capture});
        const std::string said = err.str();
        if (write(pipeFds[1], said.data(), said.size()) < 0) _exit(99);
        _exit(status);
    }
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("cannot write the capture " + capture + ": " + std::strerror(EFBIG)),
              std::string::npos)
        << said;
}

// A capture that went through a Windows editor reads as it was; one cut short still gives the
// summary of what came before the cut, with status 2.
TEST_F(MonitorTest, ACaptureWithCrLfOrCutShortIsReadAsFarAsItGoes) {
    const std::string read = cli::CaptureLine({1'000, 0, modbus::ReadRequestFrame(1, 4025, 4)});
    const std::string reply =
        cli::CaptureLine({20'000, 12'000, WithCrc({1, 3, 8, 0, 80, 0, 20, 0x02, 0x76, 0x08, 0x98})});
    const std::string header = cli::CaptureHeaderLine({1, 9600, {}});
    const auto crlf = [](std::string line) { return line.insert(line.size() - 1, "\r"); };
    std::ofstream(capture, std::ios::trunc | std::ios::binary)
        << crlf(header) << crlf(read) << crlf(reply);
    EXPECT_EQ(Run({"monitor", "--read", capture}), 0) << err.str();
    EXPECT_NE(out.str().find("brightness: day brightness 80"), std::string::npos) << out.str();

    std::ofstream(capture, std::ios::trunc | std::ios::binary)
        << header << read << reply.substr(0, reply.size() - 4);
    EXPECT_EQ(Run({"monitor", "--read", capture}), 2);
    EXPECT_NE(err.str().find("line 3: the bytes are 2 to 8192 hex digits"), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("summary: 8 bytes heard in 1 frames"), std::string::npos)
        << out.str();
}

TEST_F(MonitorTest, ACaptureThatIsNoneIsRefusedByLine) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 1: empty: no capture"},
        {"{\"format\": 1}\n", "line 1: no capture of ht527x-cli monitor --save"},
        {"ht527x-cli capture 2 8n2 9600 0\n", "line 1: a capture of version 2"},
        {"ht527x-cli capture 1 8x2 9600 0\n", "line 1: framing '8x2' and speed 9600"},
        {"ht527x-cli capture 1 8n2 9601 0\n", "line 1: framing '8n2' and speed 9601"},
        {"ht527x-cli capture 1 8n2 9600 0\n10 0 0103\n5 0 0103\n",
         "line 3: '5' is no time from 10 to "},
        {"ht527x-cli capture 1 8n2 9600 0\n10 11 0103\n", "line 2: '11' is no time from 0 to 10"},
        {"ht527x-cli capture 1 8n2 9600 -5\n", "line 1: START '-5' is no time"},
        {"ht527x-cli capture 1 8n2 9600 9223372036854775807\n",
         "line 1: START '9223372036854775807' is no time"},
        {"ht527x-cli capture 1 8n2 9600 0\n9223372036854775807 0 0103\n",
         "line 2: '9223372036854775807' is no time from 0 to "},
        {"ht527x-cli capture 1 8n2 9600 0\n10 -3 0103\n", "line 2: '-3' is no time from 0"},
        {"ht527x-cli capture 1 8n2 9600 0\n10 0 01G3\n", "line 2: 'G3' is no hex byte"},
        {"ht527x-cli capture 1 8n2 9600 0\n10 0 010\n", "line 2: the bytes are 2 to 8192"},
        {"ht527x-cli capture 1 8n2 9600 0\n10 0103\n", "line 2: a line is 'MICROSECONDS SINCE HEX'"},
        {"ht527x-cli capture 1 8n2 9600 0\n" + std::string(100'000, '7'),
         "line 2: longer than a capture's line may be"},
    };
    for (const auto& c : cases) {
        std::ofstream(capture, std::ios::trunc) << c.text;
        EXPECT_EQ(Run({"monitor", "--read", capture}), 2) << c.text.substr(0, 60);
        EXPECT_NE(err.str().find(c.error), std::string::npos) << err.str();
    }
    EXPECT_EQ(Run({"monitor", "--read", capture + ".missing"}), 2);
    EXPECT_NE(err.str().find("cannot read"), std::string::npos) << err.str();
    // Only a file is read: a pipe would wait for a writer for ever.
    const std::string pipe = capture + ".fifo", folder = capture + ".d";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Run({"monitor", "--read", pipe}), 2);
    EXPECT_NE(err.str().find(pipe + " is no regular file, not a capture"), std::string::npos)
        << err.str();
    EXPECT_EQ(Run({"--port", "listened", "monitor", "--save", pipe}), 2);
    EXPECT_NE(err.str().find(pipe + " is no regular file: a capture is saved to a file"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(Run({"monitor", "--read", folder}), 2);
    EXPECT_NE(err.str().find(folder + " is a directory, not a capture"), std::string::npos)
        << err.str();
    std::filesystem::remove(pipe);
    std::filesystem::remove(folder);
}

// A simulated display on a pty whose log is kept (its host logs from two threads). The log and
// its mutex come first, so that they outlive the host whose threads write to them.
struct LoggedHost {
    std::mutex mutex;
    std::vector<std::string> log;
    sim::Display display;
    sim::PtyHost host{display};
    LoggedHost() {
        host.SetLog([this](const std::string& l) {
            const std::lock_guard<std::mutex> lock(mutex);
            log.push_back(l);
        });
    }
    std::vector<std::string> Lines() {
        const std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
};

// The real programs: the simulated display's tap, the monitor listening there, and mbpoll
// (which nobody here wrote) reading and writing the brightness through the display's pty.
TEST(MonitorProgram, PairsAnotherMastersFramesOnTheTapAndNeverSends) {
    if (system("command -v mbpoll >/dev/null 2>&1") != 0)
        FAIL() << "mbpoll is not installed (bash tools/deps.sh installs it)";
    LoggedHost logged;
    sim::Display& display = logged.display;
    sim::PtyHost& host = logged.host;
    display.SetLine(1, 1, 0);  // 8n2, 2400 bit/s: the line's silences are 16 ms
    display.SetTurnaroundUs(50'000);
    std::string error;
    const std::string tap = TempPath("ht527x-monitor-tap");
    ASSERT_TRUE(host.Open("", error)) << error;
    ASSERT_TRUE(host.OpenTap(tap, error)) << error;
    host.Start();
    const std::string capture = TempPath("ht527x-monitor-live.capture");

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t monitor = fork();
    ASSERT_GE(monitor, 0);
    if (monitor == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        execl(HT527X_CLI_PROGRAM, HT527X_CLI_PROGRAM, "--port", tap.c_str(), "--speed", "2400",
              "monitor", "--save", capture.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    char text[1024];
    // It says it listens once the port is open and set.
    ASSERT_NE(fgets(text, sizeof text, output), nullptr);
    ASSERT_NE(std::string(text).find("listening on"), std::string::npos) << text;

    const std::string mbpoll = "mbpoll -m rtu -a 1 -b 2400 -d 8 -s 2 -P none -t 4 -r 4025 -0 ";
    EXPECT_EQ(system((mbpoll + "-c 4 -1 " + host.DevicePath() + " >/dev/null").c_str()), 0);
    EXPECT_EQ(system((mbpoll + host.DevicePath() + " 60 10 630 2200 >/dev/null").c_str()), 0);
    EXPECT_EQ(display.Register(4025), 60u);

    // The copy lags the line by each request's line time: wait for the last reply on it.
    std::string lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lines.find("brightness written") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline && fgets(text, sizeof text, output))
        lines += text;
    kill(monitor, SIGINT);
    while (fgets(text, sizeof text, output)) lines += text;
    fclose(output);
    int status = 0;
    ASSERT_EQ(waitpid(monitor, &status, 0), monitor);
    host.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string expected[] = {
        "-> 01 03 0F B9 00 04 96 F8  read brightness\n",
        "<- 01 03 08 00 50 00 14 02 76 08 98 13 D9  brightness: day brightness 80, night "
        "brightness 20, day from 06:30, night from 22:00\n",
        "-> 01 10 0F B9 00 04 08 00 3C 00 0A 02 76 08 98 7E 5D  write brightness: day "
        "brightness 60, night brightness 10, day from 06:30, night from 22:00\n",
        "<- 01 10 0F B9 00 04 13 3B  brightness written\n"};
    std::size_t at = 0;
    for (const std::string& e : expected) {
        at = lines.find(e, at);
        ASSERT_NE(at, std::string::npos) << e << "\n" << lines;
    }
    EXPECT_EQ(lines.find("[", 0), std::string::npos) << "nothing judged broken\n" << lines;
    // The summary's row of address 1: requests, broadcasts, replies, time-outs, CRC errors.
    const std::size_t row = lines.find("\n1 ", lines.find("\nsummary: "));
    ASSERT_NE(row, std::string::npos) << lines;
    std::istringstream counts(lines.substr(row + 3));
    int requests = -1, broadcasts = -1, replies = -1, timeouts = -1, crcErrors = -1;
    counts >> requests >> broadcasts >> replies >> timeouts >> crcErrors;
    EXPECT_EQ(std::vector<int>({requests, broadcasts, replies, timeouts, crcErrors}),
              std::vector<int>({2, 0, 2, 0, 0}))
        << lines;

    // The display heard mbpoll's two requests and nothing from the listener.
    int heard = 0;
    for (const std::string& l : logged.Lines()) {
        EXPECT_EQ(l.find("sent on the tap"), std::string::npos) << l;
        if (l.find(" <- ") != std::string::npos) ++heard;
    }
    EXPECT_EQ(heard, 2);

    // Read back at a desk, the capture tells the same.
    const testsupport::Finished read =
        testsupport::RunToEnd({HT527X_CLI_PROGRAM, "monitor", "--read", capture});
    EXPECT_EQ(read.status, 0) << read.err;
    for (const std::string& e : expected) EXPECT_NE(read.out.find(e), std::string::npos) << e;
    std::filesystem::remove(capture);
}

// A port that goes away under the monitor (the simulated display ended, an adapter pulled
// out) ends it with the summary and status 1, at once rather than after any wait.
TEST(MonitorProgram, APortThatGoesAwayEndsItWithStatus1) {
    auto logged = std::make_unique<LoggedHost>();
    std::string error;
    const std::string tap = TempPath("ht527x-monitor-gone-tap");
    const std::string capture = TempPath("ht527x-monitor-gone.capture");
    ASSERT_TRUE(logged->host.Open("", error)) << error;
    ASSERT_TRUE(logged->host.OpenTap(tap, error)) << error;
    logged->host.Start();
    testsupport::Finished finished;
    std::thread monitor([&] {
        finished = testsupport::RunToEnd(
            {HT527X_CLI_PROGRAM, "--port", tap, "monitor", "--save", capture});
    });
    // The capture's first line is written once the port is open and set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code none;
    while (!(std::filesystem::file_size(capture, none) > 0 && !none) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    logged.reset();
    monitor.join();
    std::filesystem::remove(capture);
    EXPECT_EQ(finished.status, 1) << finished.err;
    EXPECT_NE(finished.err.find(" is gone (unplugged, or its program closed it)"),
              std::string::npos)
        << finished.err;
    EXPECT_NE(finished.out.find("summary: 0 bytes heard"), std::string::npos) << finished.out;
}

// Whatever a listener writes on the tap goes nowhere, and the display's log says so.
TEST(SimTap, WhatAListenerSendsIsDroppedAndLogged) {
    LoggedHost logged;
    sim::PtyHost& host = logged.host;
    std::string error;
    ASSERT_TRUE(host.Open("", error)) << error;
    ASSERT_TRUE(host.OpenTap("", error)) << error;
    host.Start();
    const int fd = open(host.TapDevicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    const Bytes request = modbus::ReadRequestFrame(1, 4025, 4);
    ASSERT_EQ(write(fd, request.data(), request.size()), 8);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool said = false;
    while (!said && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        for (const std::string& l : logged.Lines())
            said = said || l.find("!! 01 03 0F B9 00 04 96 F8 .. 8 bytes sent on the tap, dropped: "
                                  "a listener must not send") != std::string::npos;
    }
    close(fd);
    host.Stop();
    EXPECT_TRUE(said);
    for (const std::string& l : logged.Lines()) EXPECT_EQ(l.find(" <- "), std::string::npos) << l;
}

}  // namespace
