// A listener's view of a line other masters drive: bytes as they were read off the line, with
// the time they were read, cut into frames by the line rule (3.5 character times of silence,
// 1.75 ms above 19200 bit/s), each request paired with its reply, every frame written as a
// trace line in the display's words, and a count per display for a summary.
//
// Nothing here reads a port or a clock: times are passed in, in microseconds on one monotonic
// clock, so a live line, a capture read back from a file and a test all go through the same
// code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace modbus {

// One frame as it was on the line: its bytes, when its first byte began and its last ended.
struct LineFrame {
    std::vector<std::uint8_t> bytes;
    std::int64_t startUs = 0;
    std::int64_t endUs = 0;
};

// Cuts what is heard into frames at every silence of FrameSilenceUs.
class FrameSplitter {
  public:
    FrameSplitter(int framing, std::uint32_t baud);

    // Bytes read at atUs that were not there yet at sinceUs (when the input was last seen
    // empty; atUs when each byte is handed over as it ends). They are taken to have come at
    // the line's pace, the last ending at atUs. Frames that a silence before them ended go to
    // `done`. Where the times cannot tell whether a silence came (bytes read together, which
    // may have waited in an adapter's buffer or a queue), a frame ends where its bytes make a
    // whole frame; two frames are judged run together only where the times tell.
    void Heard(std::span<const std::uint8_t> bytes, std::int64_t atUs, std::int64_t sinceUs,
               std::vector<LineFrame>& done);
    // Nothing more came up to nowUs: a frame whose silence has passed by then is done.
    void Idle(std::int64_t nowUs, std::vector<LineFrame>& done);
    // The end of what will be heard: the frame being gathered is done.
    void Finish(std::vector<LineFrame>& done);
    // When the frame being gathered ends unless another byte comes; nothing when none is.
    std::optional<std::int64_t> FrameEndsAt() const;

  private:
    std::int64_t charUs_;
    std::int64_t silenceUs_;
    LineFrame gathering_;
    std::int64_t earliestEndUs_ = 0;  // the earliest the last byte gathered may have ended
    bool any_ = false;  // a byte has been heard: gathering_.endUs is the last byte's end
};

// What a summary counts for one display.
struct DisplayCounts {
    int requests = 0;
    int broadcasts = 0;
    int replies = 0;
    int timeouts = 0;
    int crcErrors = 0;  // a frame from or to the display with a bad CRC, or cut short
    std::map<std::string, int> exceptions;  // by name: "illegal data address" -> 2
    std::vector<std::int64_t> replyUs;      // end of request to first byte of the reply
};

class BusMonitor {
  public:
    struct Options {
        int framing = 1;  // 0 8n1, 1 8n2, 2 8e1, 3 8o1
        std::uint32_t baud = 9600;
        int address = -1;  // only this display's frames; -1 every display's
        bool raw = false;  // time, direction and hex only
    };
    using Write = std::function<void(const std::string& line)>;

    // `wallAtZero`: the wall time at which the monotonic time passed in was 0 (lines carry
    // wall times).
    BusMonitor(const Options& options, std::chrono::system_clock::time_point wallAtZero,
               Write write);

    // Bytes read at atUs that were not waiting at sinceUs (FrameSplitter::Heard).
    void Heard(std::span<const std::uint8_t> bytes, std::int64_t atUs, std::int64_t sinceUs);
    void Heard(std::span<const std::uint8_t> bytes, std::int64_t atUs) { Heard(bytes, atUs, atUs); }
    void Idle(std::int64_t nowUs);
    // The end of the run: the last frame is judged and a request still waiting has timed out.
    void Finish();
    // When Idle should next be called if nothing is heard: the end of the frame gathered.
    std::optional<std::int64_t> NextDecisionUs() const { return splitter_.FrameEndsAt(); }

    const std::map<int, DisplayCounts>& Counts() const { return counts_; }
    // Frames that belong to no display: noise, bytes cut from nothing.
    int StrayFrames() const { return stray_; }
    // The summary per display, a table, one display a row:
    // "address  requests  replies  time-outs  CRC errors  reply median  worst  exceptions".
    std::string Summary() const;

  private:
    void Judge(const LineFrame& frame);
    void TimedOut(std::int64_t atUs);
    bool Shown(int address) const;
    void Line(const LineFrame& frame, const char* direction, const std::string& trouble,
              const std::string& words);

    Options options_;
    std::chrono::system_clock::time_point wallAtZero_;
    Write write_;
    FrameSplitter splitter_;
    std::vector<std::uint8_t> pending_;  // the request awaiting its reply
    std::int64_t pendingEndUs_ = 0;
    std::vector<std::uint8_t> earlier_;  // the request before, whose reply may come late
    std::map<int, DisplayCounts> counts_;
    int stray_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t frames_ = 0;
};

// Whether the bytes are one whole frame with a good CRC: a request (LooksLikeRequest), a
// read's reply whose byte count fits its length, a write's acknowledgement, an exception.
bool IsWholeFrame(std::span<const std::uint8_t> bytes);

// Whether the frame reads as a request a master sends (a read of 8 bytes, a write whose byte
// count fits its length, or any other function with a good CRC and 8 bytes or more).
bool LooksLikeRequest(std::span<const std::uint8_t> frame);

}  // namespace modbus
