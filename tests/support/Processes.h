// A program run to its end, with what it printed and its exit status.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

// Everything a descriptor delivers until its writers close it.
inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// In a forked child: becomes the program (arguments[0], a path) or exits 127.
[[noreturn]] inline void ExecOrExit(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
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
        ExecOrExit(arguments);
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
