// The display's serial port, as its UART and firmware see the line: bytes from the master
// gather into a request until the line has been silent for 3.5 character times at the
// display's own speed and framing (1.75 ms above 19200 bit/s); the request is then served, and
// the answer goes out after the turnaround, never before the silence has ended the request.
// The line is two-wire (half duplex): while the display drives it, it hears nothing, and bytes
// that come meanwhile are lost. A request that comes while an answer is still due is served
// after that answer.
//
// Several displays may share the line: each request reaches every one of them, each answers
// only its own address, and two that answer at once (the same address twice) collide: where
// their bytes overlap on the line, the master receives garbage. The line's speed and framing,
// by which a request ends, are those of the first display.
//
// Time is passed in, in microseconds on one monotonic clock, so the same port serves the pty
// host in real time and the in-process line on the virtual clock. Not thread-safe: its host
// calls it from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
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

class DisplayPort {
  public:
    // What the port did, for a log: "<-" a request as received, with its reading; "->" an
    // answer as it will go out; "--" a request left unanswered, and why; "!!" bytes lost.
    using Note = std::function<void(const char* direction, const std::vector<std::uint8_t>& bytes,
                                    const std::string& reading)>;

    // Each frame as it was on the line, in the order of the line: a request as the display
    // received it (at the line's pace, ending with its last byte) and an answer as it goes out,
    // with the times its first byte began and its last ended.
    using Wire = std::function<void(const std::vector<std::uint8_t>& bytes, std::int64_t fromUs,
                                    std::int64_t untilUs)>;

    explicit DisplayPort(Display& display);
    // The displays on the line, the first one setting its pace; at least one.
    explicit DisplayPort(std::vector<Display*> displays);
    void SetNote(Note note) { note_ = std::move(note); }
    void SetWire(Wire wire) { wire_ = std::move(wire); }
    // Line time of one character at the display's speed and framing.
    std::int64_t CharUs() const;

    // Bytes from a master set up as `master`, the last of them fully received at atUs (times
    // never go back).
    void Hear(const std::uint8_t* data, std::size_t length, std::int64_t atUs,
              const MasterLine& master);
    // Lets time pass up to nowUs: a request whose silence has ended by then is served, at the
    // time it ended.
    void RunUntil(std::int64_t nowUs);
    // When something next happens without another byte from the master: a request's end, or
    // the next byte of an answer arriving; nothing when the port is idle.
    std::optional<std::int64_t> NextEventUs() const;

    // Answer bytes that have arrived at the master by nowUs (call RunUntil first).
    std::size_t Due(std::int64_t nowUs) const;
    // Takes up to `length` of them, in order.
    std::size_t Take(std::int64_t nowUs, std::uint8_t* into, std::size_t length);
    // Drops them (the master emptied its input queue); bytes still on the line stay.
    void DropDue(std::int64_t nowUs);
    // The master closed its port or changed its line: a request already on the line ends as
    // the silence would end it and is served at that time.
    void EndRequest();
    // The master closed its port: nothing gathered, nothing on its way.
    void Reset();

  private:
    void Serve(std::int64_t atUs);
    // The display whose speed and framing the line has.
    const Display& Lead() const { return *displays_.front(); }
    // The answers of several displays as they meet on the line: one byte stream in time order,
    // where bytes that overlap come out garbled.
    static std::vector<TimedByte> Collide(std::vector<std::vector<TimedByte>> answers,
                                          std::int64_t charUs);
    bool Sending(std::int64_t atUs) const;
    std::int64_t SilenceUs() const;

    std::vector<Display*> displays_;
    Note note_;
    Wire wire_;
    RequestBuffer request_;
    MasterLine master_;
    std::int64_t firstHeardUs_ = 0;
    std::int64_t lastHeardUs_ = 0;
    // The answers' bytes, each with the time its last bit reaches the master, ascending.
    std::deque<TimedByte> outgoing_;
    // When the display drives the line: [from, until) for each answer not yet over.
    struct Span {
        std::int64_t fromUs;
        std::int64_t untilUs;
    };
    std::deque<Span> sending_;
};

}  // namespace sim
