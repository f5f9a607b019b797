// A program running beside a test (a peer nobody here wrote, the simulated display): started
// with its arguments, its standard output readable line by line, killed and reaped when the
// test ends however it ends.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/Processes.h"

namespace testsupport {

class Background {
  public:
    explicit Background(const std::vector<std::string>& arguments) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            ExecOrExit(arguments);
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_) fclose(output_);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool Started() const { return pid_ > 0 && output_; }
    // Sends it a signal (SIGINT: as Ctrl-C).
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    // The next line it prints, without its newline; empty once it has ended.
    std::string Line() {
        char line[512];
        if (!output_ || !fgets(line, sizeof line, output_)) return "";
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

  private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

}  // namespace testsupport
