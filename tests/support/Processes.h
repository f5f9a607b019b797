// Child processes for tests: a piece of the test run as an ordinary account (the tests run as
// root), and a program run to its end with what it printed.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline constexpr uid_t kNobody = 65534;

inline gid_t GroupId(const char* name) {
    const group* g = getgrnam(name);
    EXPECT_NE(g, nullptr) << name;
    return g ? g->gr_gid : 0;
}

// Everything a descriptor delivers until its writers close it.
inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs `body` in a child process as user uid with group gid and no other groups, and returns
// what it returned.
inline std::string AsUser(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string text = "could not drop privileges";
        if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) text = body();
        (void)!write(out[1], text.data(), text.size());
        _exit(0);
    }
    close(out[1]);
    std::string text = ReadAll(out[0]);
    close(out[0]);
    waitpid(child, nullptr, 0);
    return text;
}

struct Finished {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with these arguments to its end; `environment` holds "NAME=value" to set and
// "NAME" to remove.
inline Finished RunToEnd(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        for (const std::string& setting : environment) {
            const std::size_t equals = setting.find('=');
            if (equals == std::string::npos)
                unsetenv(setting.c_str());
            else
                setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
        }
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Finished finished;
    // Standard error stays small; reading it after standard output cannot block the child.
    finished.out = ReadAll(out[0]);
    finished.err = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
    return finished;
}

}  // namespace testsupport
