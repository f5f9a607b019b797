// ht527x-cli over a real pseudo-terminal, in real time, against the pty host: the program
// itself, and its commands in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "cli/ExitStatus.h"
#include "sim/PtyHost.h"
#include "support/Devices.h"

namespace {

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
        .string();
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
    // The next request to the block is refused, late; the ones after it are answered at once
    // (the write's read-back among them).
    const auto lateException = [&] {
        display.ClearFaults();
        sim::FaultSwitch exception(sim::Fault::Exception, {7610, 8, 0});
        sim::FaultSwitch late(sim::Fault::Late, {7610, 8, 0});
        late.lateMs = 150;
        exception.every = late.every = 1000;
        display.AddFault(exception);
        display.AddFault(late);
    };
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
    // The write is given up after 20 ms and read back; its exception comes about 150 ms after
    // it, the read-back's replies after that. (--raw: a checked write would first read the
    // block, and a late exception to that read could not be told from one to the next read: an
    // exception names no register. Three values: the read-back's late replies are longer than
    // any the reads below await.)
    lateException();
    EXPECT_EQ(run({"write", "7610", "1", "2", "3", "--wait", "20", "--raw"}),
              cli::kCommunicationFailure);
    EXPECT_NE(err.str().find("the display may have carried it out: reading it back"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(run({"read", "4025", "4", "--wait", "1000"}), cli::kOk) << err.str();
    EXPECT_EQ(out.str(), "4025 80\n4026 20\n4027 630\n4028 2200\n");

    // A scan whose first probe, on a line the display does not use, hears that exception.
    lateException();
    EXPECT_EQ(run({"write", "7610", "1", "2", "3", "--wait", "20", "--raw"}),
              cli::kCommunicationFailure);
    EXPECT_EQ(run({"scan", "--framing", "8n1", "--speed", "115200", "--wait", "300"}), cli::kOk)
        << err.str();
    EXPECT_NE(out.str().find("found: 8n2 9600, address 1\n"), std::string::npos) << out.str();
    // A broadcast's program closes the port at once; the display carries the write out all the
    // same.
    EXPECT_EQ(run({"write", "4025", "61", "12", "630", "2200", "--address", "0"}), cli::kOk)
        << err.str();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (display.Register(4025) != 61 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(display.Register(4025), 61u);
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
        const std::vector<std::string> line = {"ht527x-cli", "--port",    host.DevicePath(),
                                               "--framing",  "8o1",       "--speed",
                                               "2400",       "--address", "5"};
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

// Ctrl-C, a kill and a dropped session end a 60 s wait at once; the program closes its port
// cleanly, so an ordinary account can open it next, and exits with 128 + the signal.
TEST(CliProgram, ASignalEndsAWaitAndLeavesThePortFreeForAnyone) {
    sim::Display display;
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    sim::PtyHost host(display);
    std::string error;
    ASSERT_TRUE(host.Open("", error)) << error;
    host.Start();
    // Open to every account, so that only the port's exclusive flag could keep one out.
    ASSERT_EQ(chmod(host.DevicePath().c_str(), 0666), 0);
    struct Case {
        int signal;
        int status;
    };
    for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        const int served = display.RequestsServed();
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(HT527X_CLI_PROGRAM, HT527X_CLI_PROGRAM, "--port", host.DevicePath().c_str(),
                  "--wait", "60000", "read", "4025", "4", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once the display has the request, the program is waiting for its answer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (display.RequestsServed() == served && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(display.RequestsServed(), served);
        kill(child, c.signal);
        // Far less than the wait it was in; a program that went on waiting fails here.
        int status = 0;
        pid_t done = 0;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "still waiting after signal " << c.signal;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status)) << "signal " << c.signal;
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string device = host.DevicePath();
        EXPECT_EQ(testsupport::AsUser(testsupport::kNobody, testsupport::kNobody,
                                      [&] {
                                          const int fd =
                                              open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                                          if (fd < 0) return std::string(strerror(errno));
                                          close(fd);
                                          return std::string("opened");
                                      }),
                  "opened")
            << "signal " << c.signal;
    }
}

}  // namespace
