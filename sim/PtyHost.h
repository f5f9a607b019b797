// Runs a simulated display on a pseudo-terminal: a program opens the pty's slave side (or a
// stable symlink to it) as its serial port. The display judges the master by the terminal
// settings that program chose; its port (DisplayPort) ends each request by the line's silence
// and hands the reply over after the turnaround, byte by byte at the display's speed, in real
// time, although a pty itself has no line timing. What comes while the display is sending is
// lost, as on a two-wire line.
// A pty cannot show even parity (the kernel drops the parity enable bit): a display on 8e1
// takes a master that reads as 8n1 for its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/Display.h"
#include "sim/DisplayPort.h"
#include "sim/Pty.h"
#include "sim/Tap.h"

namespace sim {

class PtyHost {
  public:
    using Log = std::function<void(const std::string& line)>;

    explicit PtyHost(Display& display);
    // Several displays on one line, the first setting its speed and framing (DisplayPort).
    explicit PtyHost(std::vector<Display*> displays);
    ~PtyHost();  // stops, closes the pty and removes the symlink
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // Opens the pty; with a linkPath, also points a symlink there at the slave (replacing an
    // old symlink, never a file) and holds linkPath + ".lock" for as long as it serves, so
    // that a second host refuses the path rather than taking it from under a running one.
    // False with the reason, and what to pass instead, in `error`.
    bool Open(const std::string& linkPath, std::string& error);
    const std::string& DevicePath() const { return line_.DevicePath(); }
    const std::string& LinkPath() const { return line_.LinkPath(); }

    // Offers a second pty, linked at `path`, that carries a copy of every byte on the
    // display's line in both directions (Tap), for a listener such as a bus monitor. What
    // the listener sends there goes nowhere, and the log says so. Open before serving.
    bool OpenTap(const std::string& path, std::string& error);
    const std::string& TapDevicePath() const;

    // Each frame, in and out, with the time: "12:00:01.250 <- 01 03 0F B9 00 04 .. read 4025 x4",
    // "12:00:01.262 -> 01 03 08 00 50 .. .. 4 values: 80 20 630 2200".
    void SetLog(Log log) { log_ = std::move(log); }

    // How far apart the writes of a reply may be: no byte is handed over before its time on
    // the line, none more than this after it, so that a fast reply takes a write every
    // millisecond, not one a byte; 0 writes each byte at its own time. Set before serving.
    void SetBatchPeriodUs(std::int64_t us) { batchPeriodUs_ = us; }

    // Serves requests on the calling thread until `stop` is set (looked at every 50 ms).
    void Run(const std::atomic<bool>& stop);
    // Serves on a thread of its own until Stop().
    void Start();
    void Stop();

    // $XDG_RUNTIME_DIR/ht527x-sim when that folder is this user's to write, else
    // ht527x-sim-USER in the temporary folder ($TMPDIR or /tmp), so that users never meet.
    static std::string DefaultLinkPath();

  private:
    void Note(const char* direction, const std::vector<std::uint8_t>& bytes,
              const std::string& reading);
    // The master's line as the terminal settings of its end say it.
    MasterLine MasterSide();

    // Hands the tap's due bytes to its listener, and reads what a listener sent there, until
    // `stop` is set.
    void ServeTap(const std::atomic<bool>& stop);

    std::vector<Display*> displays_;
    Pty line_;
    std::unique_ptr<Pty> tapPty_;
    Tap tap_;  // under tapMutex_
    std::mutex tapMutex_;
    std::condition_variable tapWake_;
    std::mutex logMutex_;
    std::int64_t batchPeriodUs_ = 1000;
    Log log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
