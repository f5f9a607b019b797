// A pseudo-terminal whose slave side stands in for a serial device node.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testsupport {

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
    // Gives the slave node an owner, a group and a mode, as a device node has.
    void Own(uid_t user, gid_t group, mode_t mode) const {
        ASSERT_EQ(chown(slave_.c_str(), user, group), 0);
        ASSERT_EQ(chmod(slave_.c_str(), mode), 0);
    }

  private:
    int master_ = -1;
    std::string slave_;
};

// Port `port` (0 = COM1) mapped to `target` while the object lives.
class MappedPort {
  public:
    MappedPort(int port, const std::string& target)
        : variable_("HT527X_COM" + std::to_string(port + 1)) {
        setenv(variable_.c_str(), target.c_str(), 1);
    }
    ~MappedPort() { unsetenv(variable_.c_str()); }
    MappedPort(const MappedPort&) = delete;
    MappedPort& operator=(const MappedPort&) = delete;

  private:
    std::string variable_;
};

}  // namespace testsupport
