// The real program, started as an operator or a script starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sim/Display.h"

namespace {

// What a run of the program left: its standard output and error, and how it ended.
struct Ran {
    std::string out;
    std::string err;
    int status = 0;  // as waitpid gives it
    bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs the program with these environment entries set and those names unset; `keepFd` (when
// not -1) is handed to it as descriptor 5. A program still running after 30 s is killed and
// fails the test.
Ran RunWith(const std::vector<std::string>& environment, const std::vector<std::string>& unset = {},
        int keepFd = -1) {
    Ran ran;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "pipe failed";
        return ran;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (keepFd >= 0) dup2(keepFd, 5);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        for (const std::string& name : unset) unsetenv(name.c_str());
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        execl(HT527X_PROGRAM, HT527X_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    while (p[0].fd >= 0 || p[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(p, 2, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "the program did not end";
            kill(child, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0) continue;
            char buffer[256];
            const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(p[i].fd);
                p[i].fd = -1;
            }
        }
    }
    for (const pollfd& open : p)
        if (open.fd >= 0) close(open.fd);
    waitpid(child, &ran.status, 0);
    return ran;
}

// Standard output of a run that must end with status 0.
std::string RunProgram(const std::vector<std::string>& environment) {
    const Ran ran = RunWith(environment);
    EXPECT_TRUE(ran.Exited(0)) << ran.status << " " << ran.err;
    return ran.out;
}

TEST(Program, Com1MappedToSimReachesTheSimulatedDisplayInsideTheTool) {
    sim::Display factory;
    std::string expected = "read 4025 x4: stored";
    for (int r = 4025; r <= 4028; ++r) expected += " " + std::to_string(factory.Register(r));
    EXPECT_EQ(
        RunProgram({"QT_QPA_PLATFORM=offscreen", "HT527X_COM1=sim", "HT527X_READ_AND_EXIT=4025:4"}),
        expected + "\n");
    // Mapped to a device that is not there, the same start-up reaches nothing.
    EXPECT_EQ(RunProgram({"QT_QPA_PLATFORM=offscreen", "HT527X_COM1=/dev/nonexistent-ht527x",
                          "HT527X_READ_AND_EXIT=4025:4"}),
              "read 4025 x4: port not open\n");
}

// The trace written into a pipe nobody reads any more: the write fails, the trace says so once,
// and the action ends as it would without a trace.
TEST(Program, ATraceIntoAPipeWhoseReaderHasGoneEndsNoAction) {
    int trace[2];
    ASSERT_EQ(pipe(trace), 0);
    close(trace[0]);
    const Ran ran = RunWith({"QT_QPA_PLATFORM=offscreen", "HT527X_COM1=sim",
                         "HT527X_READ_AND_EXIT=4025:4", "HT527X_TRACE=/dev/fd/5"},
                        {}, trace[1]);
    close(trace[1]);
    EXPECT_TRUE(ran.Exited(0)) << "status " << ran.status << (WIFSIGNALED(ran.status)
                                                                   ? ", killed by a signal"
                                                                   : "");
    EXPECT_EQ(ran.out.rfind("read 4025 x4: stored", 0), 0u) << ran.out;
    EXPECT_NE(ran.err.find("ht527x: cannot write the trace to /dev/fd/5"), std::string::npos)
        << ran.err;
}

// Without a window system the program says so in one line and how to go on, and ends with
// status 1 (--help, --version and --list-ports need none: CommandLineTest).
TEST(Program, WithoutAWindowSystemItSaysSoAndEndsWithStatusOne) {
    const std::vector<std::string> none = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const struct {
        const char* what;
        std::vector<std::string> environment;
        const char* named;  // the problem, in the line
    } cases[] = {
        {"no display", {}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"an X server that is not there",
         {"QT_QPA_PLATFORM=xcb", "DISPLAY=:64999"},
         "could not connect to display :64999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = RunWith(c.environment, none);
        EXPECT_TRUE(ran.Exited(1)) << ran.status;
        EXPECT_EQ(ran.err.rfind("ht527x: ", 0), 0u) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("xvfb-run"), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("ht527x-cli"), std::string::npos) << ran.err;
        EXPECT_EQ(ran.err.find("Aborted"), std::string::npos) << ran.err;
    }
}

}  // namespace
