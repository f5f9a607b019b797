// Runs a simulated display on a pseudo-terminal: a program opens the pty's slave side (or a
// stable symlink to it) as its serial port. The display judges the master by the terminal
// settings that program chose, and replies after the turnaround and the line time of the
// reply in real time, byte by byte, although a pty itself has no line timing. Requests are
// served one at a time: one that comes while a (late) reply is still due is answered after it.
// A pty cannot show even parity (the kernel drops the parity enable bit): a display on 8e1
// takes a master that reads as 8n1 for its own.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "sim/Display.h"

namespace sim {

class PtyHost {
  public:
    using Log = std::function<void(const std::string& line)>;

    explicit PtyHost(Display& display);
    ~PtyHost();  // stops, closes the pty and removes the symlink
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // Opens the pty; with a linkPath, also points a symlink there at the slave (replacing an
    // old symlink, never a file). False with the reason in `error`.
    bool Open(const std::string& linkPath, std::string& error);
    const std::string& DevicePath() const { return devicePath_; }
    const std::string& LinkPath() const { return linkPath_; }

    // Each frame, in and out, with the time: "12:00:01.250 <- 01 03 0F B9 00 04 .. read 4025 x4".
    void SetLog(Log log) { log_ = std::move(log); }

    // Serves requests on the calling thread until `stop` is set (looked at every 50 ms).
    void Run(const std::atomic<bool>& stop);
    // Serves on a thread of its own until Stop().
    void Start();
    void Stop();

    // $XDG_RUNTIME_DIR/ht527x-sim, or /tmp/ht527x-sim without a runtime directory.
    static std::string DefaultLinkPath();

  private:
    void Serve(const std::vector<std::uint8_t>& frame, std::int64_t receivedUs);
    void Note(const char* direction, const std::vector<std::uint8_t>& bytes,
              const std::string& reading);

    Display& display_;
    int master_ = -1;
    std::string devicePath_;
    std::string linkPath_;
    Log log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
