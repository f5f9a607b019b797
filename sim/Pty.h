// One pseudo-terminal the simulated display offers a program, with a stable symlink to its
// slave side. The symlink's path is held by a lock file beside it for as long as the pty is
// open, so that a second simulated display refuses the path instead of taking it over.
#pragma once

#include <string>
#include <utility>

namespace sim {

class Pty {
  public:
    // `option`: what the operator passes to choose another path ("--link", "--tap").
    explicit Pty(std::string option = "--link") : option_(std::move(option)) {}
    ~Pty();  // closes the pty and removes the symlink and its lock
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Opens the pty (non-blocking on this side); with a linkPath, also points a symlink there
    // at the slave (replacing an old symlink, never a file) and holds linkPath + ".lock". False
    // with the reason, and what to pass instead, in `error`.
    bool Open(const std::string& linkPath, std::string& error);
    // No echo and no translation on the slave side until its program sets its own.
    bool MakeRaw();

    int Fd() const { return master_; }
    const std::string& DevicePath() const { return devicePath_; }
    const std::string& LinkPath() const { return linkPath_; }

  private:
    bool Lock(const std::string& linkPath, std::string& error);

    std::string option_;
    int master_ = -1;
    std::string devicePath_;
    std::string linkPath_;
    std::string lockPath_;
    int lock_ = -1;
};

}  // namespace sim
