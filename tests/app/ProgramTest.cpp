// The real program, started as an operator or a script starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/Display.h"

namespace {

// Runs the program with these extra environment entries and returns what it printed on
// standard output; a program still running after 30 s is killed and fails the test.
std::string RunProgram(const std::vector<std::string>& environment) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        execl(HT527X_PROGRAM, HT527X_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "the program did not end";
            kill(child, SIGKILL);
            break;
        }
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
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

}  // namespace
