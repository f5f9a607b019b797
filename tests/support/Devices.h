// Serial devices as an ordinary operator meets them, for tests that run as root: a port mapped
// to a chosen device, a pseudo-terminal whose slave side stands in for a device node with a
// chosen owner and mode, another process that holds a device, and a child process that runs a
// piece of code as another account.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/Serial.h"
#include "tests/support/Environment.h"

namespace testsupport {

inline constexpr uid_t kNobody = 65534;

// A pseudo-terminal whose slave side stands in for a serial device node.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        slave_ = ptsname(master_);
    }
    ~Pty() { close(master_); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Slave() const { return slave_; }
    void Own(uid_t user, gid_t group, mode_t mode) const {
        ASSERT_EQ(chown(slave_.c_str(), user, group), 0);
        ASSERT_EQ(chmod(slave_.c_str(), mode), 0);
    }

  private:
    int master_ = -1;
    std::string slave_;
};

// Another process that holds a device open as the link does (exclusively, with its lock), as
// a terminal program would, until Release() or the end of the object.
class HeldDevice {
  public:
    explicit HeldDevice(const std::string& path) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            const auto port = platform::OpenSerialDevice(path);
            (void)!write(ready[1], port ? "1" : "0", 1);
            char c;
            (void)!read(release_[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        char opened = 0;
        held_ = pid_ > 0 && read(ready[0], &opened, 1) == 1 && opened == '1';
        close(ready[0]);
        std::getline(std::ifstream("/proc/" + std::to_string(pid_) + "/comm"), name_);
    }
    ~HeldDevice() { Release(); }
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    bool Held() const { return held_; }
    pid_t Pid() const { return pid_; }
    const std::string& Name() const { return name_; }  // the holder's process name
    void Release() {
        if (pid_ <= 0) return;
        (void)!write(release_[1], "x", 1);
        waitpid(pid_, nullptr, 0);
        close(release_[0]);
        close(release_[1]);
        pid_ = 0;
    }

  private:
    pid_t pid_ = 0;
    int release_[2] = {-1, -1};
    bool held_ = false;
    std::string name_;
};

inline gid_t GroupId(const char* name) {
    const group* g = getgrnam(name);
    EXPECT_NE(g, nullptr) << name;
    return g ? g->gr_gid : 0;
}

// Runs `body` in a child process with the given user and group (no other groups) and returns
// what it wrote.
inline std::string AsUser(uid_t uid, gid_t gid, const std::function<std::string()>& body) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string text = "could not drop privileges";
        if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) text = body();
        (void)!write(out[1], text.data(), text.size());
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    waitpid(child, nullptr, 0);
    return text;
}

}  // namespace testsupport
