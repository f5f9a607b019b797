// Frames in the display's words, and a trace of what one master's channel exchanges.
//
// The reading of frames (which block a request addresses, its fields and values, what is wrong
// with bytes that came back) is free functions on given bytes, so that anything that sees
// frames (a channel's trace, a listener on a line other masters drive) reads them alike. The
// fields come from the description of the display (device::Decode).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace modbus {

// A request frame in words: "read brightness", "write brightness: day brightness 80, night
// brightness 20"; registers no block holds by their numbers ("read 4100..4101").
std::string RequestWords(std::span<const std::uint8_t> request);
// A reply frame to `request` in words: a read's fields ("brightness: day brightness 80, ..."),
// a write's acknowledgement ("brightness written"), an exception ("brightness refused").
std::string ReplyWords(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> request);

// One frame heard on the line, judged: what is wrong with it ("" when nothing is: the reply
// awaited), and what it says.
struct HeardFrame {
    std::vector<std::uint8_t> bytes;
    std::string trouble;  // "bad CRC", "incomplete", "wrong address", "echo", "stray bytes",
                          // "late reply",
                          // "exception 2 (illegal data address)"
    std::string words;
};
// Bytes heard after `request` was sent, cut into the frames they hold: the reply `request`
// awaits (an exception named as such; "late reply" as well when `late`: it came after the
// wait), a reply to `earlier` (the request before: "late reply"), the request itself heard
// back ("echo"), a good frame from another address ("wrong address"), one from the awaited
// address and function with a broken CRC ("bad CRC", or "incomplete" when shorter than the
// reply), and anything else ("stray bytes").
std::vector<HeardFrame> JudgeHeard(std::span<const std::uint8_t> heard,
                                   std::span<const std::uint8_t> request,
                                   std::span<const std::uint8_t> earlier, bool late);

// "2026-12-17 05:04:06.123 -> 01 03 0F A0 00 02 C6 FD  read brightness", with the trouble
// in brackets before the words when there is one.
std::string TraceLine(std::chrono::system_clock::time_point when, const char* direction,
                      std::span<const std::uint8_t> bytes, const std::string& trouble,
                      const std::string& words);

// What a channel tells its trace; none of it changes what the exchange sees.
class TraceSink {
  public:
    virtual ~TraceSink() = default;
    // A request as it went out.
    virtual void Sent(std::span<const std::uint8_t> frame) = 0;
    // Bytes read off the line for the master.
    virtual void Received(std::span<const std::uint8_t> bytes) = 0;
    // Our own request heard back by the adapter, dropped before anyone read it.
    virtual void Echoed(std::span<const std::uint8_t> bytes) = 0;
    // Bytes thrown away unread (the input emptied before a request or a new line).
    virtual void Purged(std::span<const std::uint8_t> bytes) = 0;
    // The master stopped waiting for the answer to the last request.
    virtual void WaitEnded() = 0;
    // The master leaves the answer to the last request unread on purpose (a write whose
    // acknowledgement nobody looks at): when it is thrown away it is no late reply.
    virtual void LeftUnread() {}
    // A frame as it crossed a connection that carries frames in their own form (Modbus TCP:
    // MBAP header and PDU): `rtu` the same frame in RTU form, `trouble` why the transport threw
    // it away ("" when it went up to the link). Such a channel tells nothing else of its frames.
    virtual void Wire(bool sent, std::span<const std::uint8_t> wire,
                      std::span<const std::uint8_t> rtu, const std::string& trouble) {
        (void)sent, (void)wire, (void)rtu, (void)trouble;
    }
};

// A trace that writes one line per frame (TraceLine) through `write`, at the wall time of the
// replaceable clock. Received bytes are gathered until they hold the awaited reply, or until
// the next request, purge or end of the wait shows that nothing more belongs to them.
class FrameTrace : public TraceSink {
  public:
    explicit FrameTrace(std::function<void(const std::string& line)> write);
    ~FrameTrace() override;
    void Sent(std::span<const std::uint8_t> frame) override;
    void Received(std::span<const std::uint8_t> bytes) override;
    void Echoed(std::span<const std::uint8_t> bytes) override;
    void Purged(std::span<const std::uint8_t> bytes) override;
    void WaitEnded() override;
    void LeftUnread() override;
    // One line per frame with the wire's bytes, in the words of its RTU form.
    void Wire(bool sent, std::span<const std::uint8_t> wire, std::span<const std::uint8_t> rtu,
              const std::string& trouble) override;

  private:
    // Traces the bytes gathered; `late`: they came after the wait for their reply.
    void Flush(bool late);
    void Write(std::chrono::system_clock::time_point when, const std::vector<HeardFrame>& frames);

    std::function<void(const std::string&)> write_;
    std::vector<std::uint8_t> request_;
    std::vector<std::uint8_t> earlier_;
    std::vector<std::uint8_t> pending_;
    std::chrono::system_clock::time_point pendingSince_{};
    bool waiting_ = false;  // the answer to request_ is awaited
    bool unread_ = false;   // the answer to request_ is left unread on purpose
};

// A trace appended to the file at path. A file that cannot be opened or written is said once
// on err ("PROGRAM: cannot write the trace to PATH: reason; going on without it"), and the
// trace goes on writing nothing. err must outlive the trace.
std::shared_ptr<TraceSink> TraceToFile(const std::string& path, const std::string& program,
                                       std::ostream& err);

}  // namespace modbus
