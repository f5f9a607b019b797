/*
 * Bytes heard are cut into frames around the replies FindReply locates, each piece is named as a
 * fault or put into words, and each frame becomes one text line. The free functions keep no state.
 * FrameTrace holds the last two requests and the bytes gathered since; Sent, Received, Purged and
 * the end of a wait all go through Flush, which judges those bytes. Gathered bytes must therefore
 * be flushed before request_ or unread_ changes, or they would be judged against the wrong
 * exchange. Wire and Echoed write their line without gathering.
 */
#include "link/Trace.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "device/Map.h"
#include "device/Registers.h"
#include "link/Frames.h"
#include "platform/AppendFile.h"
#include "platform/Clock.h"

namespace modbus {

namespace {

using Bytes = std::span<const std::uint8_t>;

// High byte first: 0F A0 gives 4000. The result is -1 when the two bytes do not both lie inside
// the frame.
int Word(Bytes b, std::size_t at) {
    return b.size() > at + 1 ? (b[at] << 8) | b[at + 1] : -1;
}

// An empty prefix must not match: Judge would take it for an echo of no bytes and call itself on
// the same input forever.
bool StartsWith(Bytes b, Bytes prefix) {
    return !prefix.empty() && b.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), b.begin());
}

// Values of `count` registers from `first`, as the frame carries them from `at` on; fewer
// when the frame holds fewer.
std::vector<std::uint32_t> ValuesIn(Bytes frame, std::size_t at, int first, int count) {
    // The width of the first register is used for the whole run. The 2 in the loop's test keeps
    // the CRC from being read as a value: with width 2, a 9-byte read reply gives values at 3 and
    // 5 and stops at 7.
    const std::size_t width = static_cast<std::size_t>(device::RegisterWidth(first));
    std::vector<std::uint32_t> values;
    for (int i = 0; i < count && at + width + 2 <= frame.size(); ++i, at += width) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < width; ++k) v = (v << 8) | frame[at + k];
        values.push_back(v);
    }
    return values;
}

// "brightness", or the registers by number where no block holds the first.
std::string BlockName(int first, int count) {
    if (const device::Block* block = device::BlockHolding(first)) return block->key;
    // A count of 0 or -1 is treated as 1, so the range never ends before it starts: 4100 with
    // count 0 gives "4100..4100".
    return std::to_string(first) + ".." + std::to_string(first + std::max(count, 1) - 1);
}

// "brightness: day brightness 80, night brightness 20"
std::string FieldsText(int first, std::span<const std::uint32_t> values) {
    // The count is that of the values carried, not of those asked for. Where no block holds the
    // first register, only the range is given, without values.
    std::string text = BlockName(first, static_cast<int>(values.size()));
    const device::Block* block = device::BlockHolding(first);
    if (!block) return text;
    const char* separator = ": ";
    for (const device::FieldValue& f : device::Decode(*block, first, values)) {
        text += separator + f.name + " " + f.text;
        separator = ", ";
    }
    return text;
}

std::string FunctionText(int function) {
    return "function " + std::to_string(function);
}

// A frame that is not the awaited reply, judged on its own.
HeardFrame JudgeOther(Bytes frame, Bytes request) {
    // The verdict stands unless a case below replaces it. A good frame from the awaited address
    // that matched no reply also keeps it.
    HeardFrame heard{{frame.begin(), frame.end()}, "stray bytes", ""};
    if (request.size() < 2 || frame.size() < 2) return heard;
    const bool good = GoodCrc(frame);
    // The flag is masked off so that 83 still counts as an answer to function 03.
    const bool ours = frame[0] == request[0] && (frame[1] & ~kExceptionFlag) == request[1];
    if (ours && !good) {
        // An exception has its own fixed length whatever was asked. Where 9 bytes are due, 7 are
        // "incomplete", while 9 or more are "bad CRC".
        const std::size_t whole = (frame[1] & kExceptionFlag)
                                      ? kExceptionReplyLength
                                      : static_cast<std::size_t>(ReplyLengthFor(request));
        heard.trouble = frame.size() < whole ? "incomplete" : "bad CRC";
        heard.words = ReplyWords(frame, request);
    } else if (good && frame[0] != request[0]) {
        heard.trouble = "wrong address";
        heard.words = "from address " + std::to_string(frame[0]);
    }
    return heard;
}

// Recursive: a reply found splits the bytes, and what lies before and after it is judged the same
// way, so frames reach `out` in line order. With a 9-byte reply at offset 2 of 14 bytes, the first
// 2 are judged, then the reply is added, then the last 3 are judged.
void Judge(Bytes heard, Bytes request, Bytes earlier, bool late, std::vector<HeardFrame>& out) {
    if (heard.empty()) return;
    const auto place = [&](const ReplyMatch& match, Bytes to, const std::string& trouble) {
        Judge(heard.first(match.offset), request, earlier, late, out);
        const Bytes reply = heard.subspan(match.offset, match.length);
        std::string why = trouble;
        // Flush and Wire look for "exception" at the very start of the trouble, so it leads when
        // there is no other reason and follows one otherwise: "late reply, exception 2 (...)".
        if (match.exceptionCode != 0) {
            const std::string name = "exception " + std::to_string(match.exceptionCode) + " (" +
                                     ExceptionName(match.exceptionCode) + ")";
            why = why.empty() ? name : why + ", " + name;
        }
        out.push_back({{reply.begin(), reply.end()}, why, ReplyWords(reply, to)});
        Judge(heard.subspan(match.offset + match.length), request, earlier, late, out);
    };
    if (StartsWith(heard, request)) {
        out.push_back({{request.begin(), request.end()}, "echo", RequestWords(request)});
        Judge(heard.subspan(request.size()), request, earlier, late, out);
        return;
    }
    // The current request is tried before the earlier one, so when both would accept the same
    // reply it is credited to the current one.
    if (!request.empty()) {
        if (const ReplyMatch match = FindReply(heard, request); match.found)
            return place(match, request, late ? "late reply" : "");
    }
    if (!earlier.empty()) {
        if (const ReplyMatch match = FindReply(heard, earlier); match.found)
            return place(match, earlier, "late reply");
    }
    out.push_back(JudgeOther(heard, request));
}

}  // namespace

std::string RequestWords(Bytes request) {
    if (request.size() < 6) return request.size() < 2 ? "" : FunctionText(request[1]);
    const int first = Word(request, 2);
    const int count = Word(request, 4);
    switch (request[1]) {
        case kReadHoldingRegisters:
            return "read " + BlockName(first, count);
        case kWriteMultipleRegisters:
            // Values start at 7, after address, function, first register (2 bytes), count (2
            // bytes) and byte count.
            return "write " + FieldsText(first, ValuesIn(request, 7, first, count));
        default:
            return FunctionText(request[1]);
    }
}

std::string ReplyWords(Bytes reply, Bytes request) {
    if (reply.size() < 2 || request.size() < 6) return "";
    // A read's reply does not say which registers it carries, so the place comes from the request.
    const int first = Word(request, 2);
    const int count = Word(request, 4);
    // Tested before the switch, because a function byte with the flag set would match none of its
    // cases.
    if (reply[1] & kExceptionFlag) return BlockName(first, count) + " refused";
    switch (reply[1]) {
        case kReadHoldingRegisters:
            return FieldsText(first, ValuesIn(reply, 3, first, count));
        case kWriteMultipleRegisters:
            return BlockName(first, count) + " written";
        default:
            return FunctionText(reply[1]);
    }
}

std::vector<HeardFrame> JudgeHeard(Bytes heard, Bytes request, Bytes earlier, bool late) {
    std::vector<HeardFrame> frames;
    Judge(heard, request, earlier, late, frames);
    return frames;
}

std::string TraceLine(std::chrono::system_clock::time_point when, const char* direction,
                      Bytes bytes, const std::string& trouble, const std::string& words) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
    std::tm tm{};
    // gmtime gives UTC in storage that later calls reuse, hence the copy. If it returns null, the
    // zeroed tm prints as 1900-01-00 00:00:00.
    if (const std::tm* utc = std::gmtime(&seconds)) tm = *utc;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms.count() % 1000));
    std::string line = std::string(stamp) + " " + direction + " ";
    static const char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) line += ' ';
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 0x0F];
    }
    if (!trouble.empty()) line += "  [" + trouble + "]";
    if (!words.empty()) line += "  " + words;
    return line + "\n";
}

FrameTrace::FrameTrace(std::function<void(const std::string&)> write) : write_(std::move(write)) {}

FrameTrace::~FrameTrace() {
    // Bytes still gathered are written out at the end, as late ones if no answer was awaited any
    // more.
    Flush(!waiting_);
}

void FrameTrace::Write(std::chrono::system_clock::time_point when,
                       const std::vector<HeardFrame>& frames) {
    // Frames judged together share one time, that of the first bytes gathered.
    for (const HeardFrame& f : frames) write_(TraceLine(when, "<-", f.bytes, f.trouble, f.words));
}

// What a trace says of an answer the master left unread on purpose.
constexpr const char* kLeftUnread = "left unread by the window";

void FrameTrace::Flush(bool late) {
    if (pending_.empty()) return;
    // A reply left unread on purpose is not called late, even when it is thrown away after the
    // wait. A reply to the earlier request still is.
    std::vector<HeardFrame> frames = JudgeHeard(pending_, request_, earlier_, late && !unread_);
    if (unread_) {
        for (HeardFrame& f : frames) {
            if (f.trouble.empty())
                f.trouble = kLeftUnread;
            else if (f.trouble.rfind("exception", 0) == 0)
                f.trouble = std::string(kLeftUnread) + ", " + f.trouble;
        }
    }
    Write(pendingSince_, frames);
    pending_.clear();
}

void FrameTrace::Sent(Bytes frame) {
    // The order matters: the flush needs the old request_, earlier_ and unread_, which the next
    // lines replace.
    Flush(!waiting_);
    unread_ = false;
    earlier_ = std::move(request_);
    request_.assign(frame.begin(), frame.end());
    waiting_ = !request_.empty() && request_[0] != 0;  // nobody answers a broadcast
    write_(TraceLine(platform::WallNow(), "->", frame, "", RequestWords(frame)));
}

void FrameTrace::Received(Bytes bytes) {
    if (bytes.empty()) return;
    if (pending_.empty()) pendingSince_ = platform::WallNow();
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // The awaited reply is traced as soon as it is whole; anything that comes after it is
    // gathered anew.
    if (waiting_ && FindReply(pending_, request_).found) {
        Flush(false);
        waiting_ = false;
    }
}

void FrameTrace::Echoed(Bytes bytes) {
    write_(TraceLine(platform::WallNow(), "<-", bytes, "echo", RequestWords(bytes)));
}

void FrameTrace::Purged(Bytes bytes) {
    if (bytes.empty()) return;
    // Bytes received earlier are judged first, by whether the wait was still on, so that they are
    // not mixed with the purged ones, which count as late.
    Flush(!waiting_);
    // What the exchange never read came after it was over.
    waiting_ = false;
    pendingSince_ = platform::WallNow();
    pending_.assign(bytes.begin(), bytes.end());
    Flush(true);
}

void FrameTrace::WaitEnded() {
    // What was gathered up to here came before the wait ended, so it is not marked late.
    Flush(false);
    waiting_ = false;
}

void FrameTrace::LeftUnread() {
    // Flushed before unread_ is set: bytes the master did receive must not be labelled as left
    // unread.
    Flush(false);
    waiting_ = false;
    unread_ = true;
}

void FrameTrace::Wire(bool sent, Bytes wire, Bytes rtu, const std::string& trouble) {
    const auto now = platform::WallNow();
    if (sent) {
        unread_ = false;
        earlier_ = std::move(request_);
        request_.assign(rtu.begin(), rtu.end());
        waiting_ = !request_.empty() && request_[0] != 0;
        write_(TraceLine(now, "->", wire, trouble, RequestWords(rtu)));
        return;
    }
    std::string why = trouble;
    std::string words;
    if (!rtu.empty()) {
        // Once an answer has ended the wait, another one to the same request is judged late.
        const std::vector<HeardFrame> judged = JudgeHeard(rtu, request_, earlier_, !waiting_);
        if (judged.size() == 1) {
            words = judged[0].words;
            // The transport's reason first; the reply's own (an exception) after it.
            if (why.empty())
                why = judged[0].trouble;
            else if (judged[0].trouble.rfind("exception", 0) == 0)
                why += ", " + judged[0].trouble;
        }
        // Frames judged as stray, or split into several, bring no words, so the frame is read
        // directly against the last request.
        if (words.empty()) words = ReplyWords(rtu, request_);
    }
    // Tests `trouble`, not `why`: an exception reply ends the wait too, while a frame the
    // transport threw away leaves it on.
    if (trouble.empty() && waiting_) waiting_ = false;
    write_(TraceLine(now, "<-", wire, why, words));
}

std::shared_ptr<TraceSink> TraceToFile(const std::string& path, const std::string& program,
                                       std::ostream& err) {
    struct State {
        platform::AppendFile file;
        bool complained = false;
    };
    // Shared, so that both closures, and any copies std::function makes of them, use one file and
    // one flag. The file lives as long as the trace does.
    auto state = std::make_shared<State>();
    const auto complain = [state, path, program, &err] {
        if (state->complained) return;
        state->complained = true;
        err << program << ": cannot write the trace to " << path << ": " << state->file.Error()
            << "; going on without it\n";
    };
    if (!state->file.Open(path)) complain();
    return std::make_shared<FrameTrace>([state, complain](const std::string& line) {
        // When the file did not open, Append is not tried and the line is dropped. A failed append
        // loses that line, but later lines are still tried while the file is open.
        if (!state->file.IsOpen() || !state->file.Append(line)) complain();
    });
}

}  // namespace modbus
