#include "cli/Monitor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "cli/ExitStatus.h"
#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "link/Frames.h"
#include "link/Monitor.h"
#include "platform/Clock.h"
#include "platform/Gateway.h"
#include "platform/Ports.h"

namespace cli {

namespace {

constexpr const char* kCaptureMagic = "ht527x-cli capture";
constexpr int kCaptureVersion = 1;
// The most bytes one line of a capture carries: more than any read takes off a port.
constexpr std::size_t kMostCaptureBytes = 4096;
// How long a listener waits at most before it looks for a stop again.
constexpr std::uint32_t kLookUs = 100'000;
constexpr std::int64_t kShowWithinUs = 20'000;
constexpr std::uint32_t kPromptReadsUpTo = 19'200;
constexpr std::uint32_t kReadEveryMs = 10;
// A capture's times, in microseconds: its start no later than 2100 (since 1970), a line's time
// within a hundred years of that start. Beyond them a time is no capture's, and a wall time
// reckoned from it would not fit the clock's type.
constexpr std::int64_t kLatestStartUs = 4'102'444'800'000'000;
constexpr std::int64_t kLongestCaptureUs = 3'155'760'000'000'000;

bool ParseInt64(std::string_view text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::int64_t MicrosecondsOf(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

modbus::BusMonitor::Write Writer(std::ostream& out) {
    return [&out](const std::string& text) { out << text; };
}

// What a path that is there but no regular file leads to ("a directory", "no regular file");
// empty for a regular file or nothing at all.
std::string OtherThanAFile(const std::string& path) {
    std::error_code error;
    const auto kind = std::filesystem::status(path, error).type();
    if (error || kind == std::filesystem::file_type::not_found ||
        kind == std::filesystem::file_type::regular)
        return "";
    return kind == std::filesystem::file_type::directory ? "a directory" : "no regular file";
}

int ReadCapture(const MonitorOptions& options, int framingGiven, std::uint32_t baudGiven,
                std::ostream& out, std::ostream& err) {
    // Only a file is read: a pipe would wait for a writer, a device may act on an open.
    if (const std::string other = OtherThanAFile(options.read); !other.empty()) {
        err << "ht527x-cli monitor: " << options.read << " is " << other << ", not a capture\n";
        return kBadInput;
    }
    std::ifstream file(options.read, std::ios::binary);
    if (!file) {
        err << "ht527x-cli monitor: cannot read " << options.read << ": " << std::strerror(errno)
            << "\n";
        return kBadInput;
    }
    const auto bad = [&](int number, const std::string& why) {
        err << "ht527x-cli monitor: " << options.read << ", line " << number << ": " << why
            << "\n";
        return kBadInput;
    };
    // Lines are read a bounded piece at a time: a file that is no capture costs no memory.
    const std::size_t longest = 2 * kMostCaptureBytes + 32;
    std::string line;
    const auto next = [&]() -> int {
        line.clear();
        char c;
        while (file.get(c)) {
            if (c == '\n') {
                // A capture that went through a Windows editor ends its lines with CR LF.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return 1;
            }
            if (line.size() >= longest) return -1;
            line += c;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line.empty() ? 0 : 1;
    };
    int number = 1;
    CaptureHeader header;
    std::string why;
    const int first = next();
    if (first < 0) return bad(number, "too long for a capture's first line");
    if (first == 0 || !ParseCaptureHeader(line, header, why))
        return bad(number, first == 0 ? "empty: no capture" : why);
    if (framingGiven >= 0 && (framingGiven != header.framing || baudGiven != header.baud))
        err << "ht527x-cli monitor: the capture was taken on " << device::FramingName(header.framing)
            << " " << header.baud << "; reading it as such\n";
    modbus::BusMonitor monitor({header.framing, header.baud, options.address, options.raw},
                               header.started, Writer(out));
    std::int64_t previous = 0;
    int status = kOk;
    for (;;) {
        ++number;
        const int got = next();
        if (got == 0) break;
        if (StopSignal()) break;
        // A line that is no capture's ends the reading; what came before it is still summed up
        // (a capture cut short by a full disk or a copy broken off).
        if (got < 0) {
            status = bad(number, "longer than a capture's line may be");
            break;
        }
        CaptureChunk chunk;
        if (!ParseCaptureLine(line, previous, chunk, why)) {
            status = bad(number, why + "; what came before it follows");
            break;
        }
        previous = chunk.atUs;
        monitor.Heard(chunk.bytes, chunk.atUs, chunk.sinceUs);
    }
    monitor.Finish();
    out << monitor.Summary();
    return status;
}

}  // namespace

std::string CaptureHeaderLine(const CaptureHeader& header) {
    return std::string(kCaptureMagic) + " " + std::to_string(kCaptureVersion) + " " +
           device::FramingName(header.framing) + " " + std::to_string(header.baud) + " " +
           std::to_string(MicrosecondsOf(header.started)) + "\n";
}

std::string CaptureLine(const CaptureChunk& chunk) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = std::to_string(chunk.atUs) + " " + std::to_string(chunk.sinceUs) + " ";
    for (std::uint8_t b : chunk.bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text + "\n";
}

bool ParseCaptureHeader(const std::string& line, CaptureHeader& header, std::string& why) {
    const std::string magic = std::string(kCaptureMagic) + " ";
    if (line.compare(0, magic.size(), magic) != 0) {
        why = "no capture of ht527x-cli monitor --save (it begins '" + std::string(kCaptureMagic) +
              "')";
        return false;
    }
    std::vector<std::string> words;
    std::string word;
    for (char c : line.substr(magic.size())) {
        if (c == ' ') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    std::int64_t version = 0, baud = 0, started = 0;
    if (words.size() != 4 || !ParseInt64(words[0], version) || !ParseInt64(words[2], baud) ||
        !ParseInt64(words[3], started)) {
        why = "the first line is '" + std::string(kCaptureMagic) +
              " VERSION FRAMING SPEED START'";
        return false;
    }
    if (version != kCaptureVersion) {
        why = "a capture of version " + words[0] + ", which this ht527x-cli does not read";
        return false;
    }
    header.framing = device::FramingCode(words[1]);
    if (header.framing < 0 || baud <= 0 || baud > 1'000'000 ||
        device::slaves::BusSpeedCode(static_cast<std::uint32_t>(baud)) < 0) {
        why = "framing '" + words[1] + "' and speed " + words[2] +
              " are not one of the display's lines";
        return false;
    }
    if (started < 0 || started > kLatestStartUs) {
        why = "START '" + words[3] + "' is no time: microseconds since 1970, 0 .. " +
              std::to_string(kLatestStartUs);
        return false;
    }
    header.baud = static_cast<std::uint32_t>(baud);
    header.started = std::chrono::system_clock::time_point{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::microseconds(started))};
    return true;
}

bool ParseCaptureLine(const std::string& line, std::int64_t previousUs, CaptureChunk& chunk,
                      std::string& why) {
    const std::size_t space = line.find(' ');
    const std::size_t second = space == std::string::npos ? space : line.find(' ', space + 1);
    if (second == std::string::npos) {
        why = "a line is 'MICROSECONDS SINCE HEX'";
        return false;
    }
    if (!ParseInt64(std::string_view(line).substr(0, space), chunk.atUs) ||
        chunk.atUs < previousUs || chunk.atUs > kLongestCaptureUs) {
        why = "'" + line.substr(0, space) + "' is no time from " + std::to_string(previousUs) +
              " to " + std::to_string(kLongestCaptureUs);
        return false;
    }
    const std::string since = line.substr(space + 1, second - space - 1);
    if (!ParseInt64(since, chunk.sinceUs) || chunk.sinceUs > chunk.atUs || chunk.sinceUs < 0) {
        why = "'" + since + "' is no time from 0 to " + std::to_string(chunk.atUs);
        return false;
    }
    const std::string_view hex = std::string_view(line).substr(second + 1);
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * kMostCaptureBytes) {
        why = "the bytes are 2 to " + std::to_string(2 * kMostCaptureBytes) +
              " hex digits, an even number";
        return false;
    }
    chunk.bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            why = "'" + std::string(hex.substr(i, 2)) + "' is no hex byte";
            return false;
        }
        chunk.bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

int Monitor(const Line& line, const MonitorOptions& options, std::ostream& out,
            std::ostream& err) {
    if (!options.read.empty()) return ReadCapture(options, line.framing, line.baud, out, err);

    // A capture is a file of its own: a pipe would hold the monitor until something reads it.
    if (const std::string other = OtherThanAFile(options.save);
        !options.save.empty() && !other.empty()) {
        err << "ht527x-cli monitor: " << options.save << " is " << other
            << ": a capture is saved to a file\n";
        return kBadInput;
    }
    if (const std::optional<platform::GatewayAddress> gateway =
            platform::ParseGateway(line.port.target);
        gateway && gateway->protocol == platform::GatewayProtocol::ModbusTcp) {
        err << "ht527x-cli monitor: " << line.port.Label()
            << " is a Modbus TCP gateway, which hands over only the replies to requests of its "
               "own: there is nothing to listen to. Listen through tcp:// (a transparent "
               "gateway) or on a serial port\n";
        return kBadInput;
    }
    const std::unique_ptr<platform::Transport> port = platform::OpenPort(line.port);
    if (!port) return kCommunicationFailure;
    platform::SerialSettings settings = modbus::SettingsForFraming(line.framing, line.baud);
    settings.listenOnly = true;
    if (!port->Configure(settings)) {
        err << "ht527x-cli monitor: " << line.port.Label() << " refused "
            << device::FramingName(line.framing) << " " << line.baud << "\n";
        return kCommunicationFailure;
    }
    // What waited before the start is from no time the monitor knows.
    port->Purge(true, false);

    const std::int64_t zeroUs = platform::MonotonicUs();
    const auto wallAtZero = platform::WallNow();
    std::ofstream capture;
    if (!options.save.empty()) {
        capture.open(options.save, std::ios::binary | std::ios::trunc);
        if (capture) capture << CaptureHeaderLine({line.framing, line.baud, wallAtZero});
        if (!capture) {
            err << "ht527x-cli monitor: cannot write the capture " << options.save << ": "
                << std::strerror(errno) << "\n";
            return kBadInput;
        }
    }
    bool captureFailed = false;
    modbus::BusMonitor monitor({line.framing, line.baud, options.address, options.raw},
                               wallAtZero, Writer(out));
    err << "ht527x-cli monitor: listening on " << line.port.Label() << " at "
        << device::FramingName(line.framing) << " " << line.baud
        << " bit/s, sending nothing; Ctrl-C ends it\n";

    int status = kOk;
    std::vector<std::uint8_t> buffer(kMostCaptureBytes);
    // When the port was last seen with nothing waiting: what is read next came after it.
    std::int64_t emptyAt = 0;
    while (!StopSignal()) {
        const std::int64_t now = platform::MonotonicUs() - zeroUs;
        // A frame that has ended is shown within kShowWithinUs of its end, or at once when the
        // next one begins: on a busy line the monitor wakes only to read.
        std::uint32_t waitUs = kLookUs;
        if (const std::optional<std::int64_t> decide = monitor.NextDecisionUs())
            waitUs = static_cast<std::uint32_t>(
                std::clamp<std::int64_t>(*decide - now + kShowWithinUs, 0, kLookUs));
        if (!port->WaitForInput(waitUs)) {
            // A gateway's connection that dropped brings nothing more: the end, as a port
            // that goes away.
            if (port->ConnectionLost()) {
                err << "ht527x-cli monitor: the connection to " << line.port.Label()
                    << " dropped\n";
                status = kCommunicationFailure;
                break;
            }
            emptyAt = platform::MonotonicUs() - zeroUs;
            monitor.Idle(emptyAt);
            // What was decided is shown at once.
            out.flush();
            continue;
        }
        const long n = port->Read(buffer.data(), buffer.size());
        if (n < 0) {
            err << "ht527x-cli monitor: " << line.port.Label()
                << " is gone (unplugged, or its program closed it)\n";
            status = kCommunicationFailure;
            break;
        }
        if (n == 0) continue;
        const std::int64_t at = platform::MonotonicUs() - zeroUs;
        const CaptureChunk chunk{at, std::min(emptyAt, at), {buffer.begin(), buffer.begin() + n}};
        // A read that did not fill the buffer emptied the queue.
        if (static_cast<std::size_t>(n) < buffer.size()) emptyAt = at;
        // Above 19200 bit/s a silence (1.75 ms) is shorter than a host's read times can tell
        // apart anyway: reading every 10 ms rather than at every frame keeps the monitor's
        // share of a core small, and the frames are told apart by what they hold.
        if (line.baud > kPromptReadsUpTo) platform::Sleep(kReadEveryMs);
        if (capture.is_open() && !captureFailed && !(capture << CaptureLine(chunk))) {
            captureFailed = true;
            err << "ht527x-cli monitor: cannot write the capture " << options.save << ": "
                << std::strerror(errno) << "; going on without it\n";
        }
        monitor.Heard(chunk.bytes, chunk.atUs, chunk.sinceUs);
        out.flush();
    }
    monitor.Finish();
    // What is still buffered goes now: a capture that could not be kept whole is a failure.
    if (capture.is_open() && !captureFailed) {
        capture.flush();
        capture.close();
        if (capture.fail()) {
            err << "ht527x-cli monitor: cannot write the capture " << options.save << ": "
                << std::strerror(errno) << "\n";
            captureFailed = true;
        }
    }
    if (captureFailed) status = kCommunicationFailure;
    out << monitor.Summary();
    out.flush();
    return status;
}

}  // namespace cli
