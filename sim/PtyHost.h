// Runs a simulated display on a pseudo-terminal: a program opens the pty's slave side (or a
// stable symlink to it) as its serial port. The display judges the master by the terminal
// settings that program chose, and replies after the turnaround and the line time of the
// reply in real time, although a pty itself has no line timing. Requests are served one at a
// time: one that comes while a (late) reply is still due is answered after it.
// A pty cannot show even parity (the kernel drops the parity enable bit): a display on 8e1
// takes a master that reads as 8n1 for its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/Display.h"

namespace sim {

// The display's receive buffer: a request gathers here until a silence ends it. It holds 300
// bytes; what comes beyond them before the silence is counted and dropped, so a master that
// never stops sending costs no memory.
class RequestBuffer {
  public:
    static constexpr std::size_t kCapacity = 300;

    // Takes bytes off the line; true when these were the first the full buffer had to drop.
    bool Add(const std::uint8_t* data, std::size_t length);
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::size_t Dropped() const { return dropped_; }
    bool Empty() const { return bytes_.empty() && dropped_ == 0; }
    void Clear();

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t dropped_ = 0;
};

// One write of reply bytes to the pty: `count` bytes at `atUs` after the end of the request.
struct Batch {
    std::int64_t atUs;
    std::size_t count;
};
// The writes that hand an answer over: no byte before its time on the line and none more than
// periodUs after it, so that a fast reply takes a write every millisecond, not one a byte.
std::vector<Batch> PlanBatches(const std::vector<TimedByte>& bytes, std::int64_t periodUs = 1000);

class PtyHost {
  public:
    using Log = std::function<void(const std::string& line)>;

    explicit PtyHost(Display& display);
    ~PtyHost();  // stops, closes the pty and removes the symlink
    PtyHost(const PtyHost&) = delete;
    PtyHost& operator=(const PtyHost&) = delete;

    // Opens the pty; with a linkPath, also points a symlink there at the slave (replacing an
    // old symlink, never a file) and holds linkPath + ".lock" for as long as it serves, so
    // that a second host refuses the path rather than taking it from under a running one.
    // False with the reason, and what to pass instead, in `error`.
    bool Open(const std::string& linkPath, std::string& error);
    const std::string& DevicePath() const { return devicePath_; }
    const std::string& LinkPath() const { return linkPath_; }

    // Each frame, in and out, with the time: "12:00:01.250 <- 01 03 0F B9 00 04 .. read 4025 x4",
    // "12:00:01.262 -> 01 03 08 00 50 .. .. 4 values: 80 20 630 2200".
    void SetLog(Log log) { log_ = std::move(log); }

    // How far apart the writes of a reply may be (PlanBatches); 0 writes each byte at its
    // own time. Set before serving.
    void SetBatchPeriodUs(std::int64_t us) { batchPeriodUs_ = us; }

    // Serves requests on the calling thread until `stop` is set (looked at every 50 ms).
    void Run(const std::atomic<bool>& stop);
    // Serves on a thread of its own until Stop().
    void Start();
    void Stop();

    // Silence that ends a request: the host's part of the display's turnaround.
    static constexpr int kRequestGapMs = 4;

    // $XDG_RUNTIME_DIR/ht527x-sim when that folder is this user's to write, else
    // ht527x-sim-USER in the temporary folder ($TMPDIR or /tmp), so that users never meet.
    static std::string DefaultLinkPath();

  private:
    bool Lock(const std::string& linkPath, std::string& error);
    void Serve(const RequestBuffer& request, std::int64_t receivedUs);
    void Note(const char* direction, const std::vector<std::uint8_t>& bytes,
              const std::string& reading);

    Display& display_;
    int master_ = -1;
    std::string devicePath_;
    std::string linkPath_;
    std::string lockPath_;
    int lock_ = -1;
    std::int64_t batchPeriodUs_ = 1000;
    Log log_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace sim
