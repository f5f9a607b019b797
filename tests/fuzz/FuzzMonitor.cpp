// The bus monitor on whatever a line may carry, cut into reads at whatever times, and a
// capture's lines as a file from the field may hold them: nothing crashes, every frame is
// judged, and the summary is written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/Monitor.h"
#include "link/Monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::uint32_t kSpeeds[] = {2400, 9600, 19200, 115200};
    modbus::BusMonitor::Options options;
    options.framing = data[0] & 3;
    options.baud = kSpeeds[(data[0] >> 2) & 3];
    options.address = (data[0] & 0x10) ? data[1] : -1;
    options.raw = (data[0] & 0x20) != 0;
    std::size_t written = 0;
    modbus::BusMonitor monitor(options, {}, [&](const std::string& line) { written += line.size(); });
    // Each read: a length, a time step and how long the input had been empty, then its bytes.
    std::int64_t now = 0;
    std::size_t at = 2;
    while (at + 3 <= size) {
        const std::size_t length = data[at] % 64;
        now += static_cast<std::int64_t>(data[at + 1]) * 97;
        const std::int64_t since = now - static_cast<std::int64_t>(data[at + 2]) * 53;
        at += 3;
        const std::size_t n = std::min(length, size - at);
        if (n == 0) {
            monitor.Idle(now);
            continue;
        }
        monitor.Heard({data + at, n}, now, since);
        at += n;
    }
    monitor.Finish();
    const std::string summary = monitor.Summary();
    if (summary.empty()) __builtin_trap();

    // The same bytes as a capture's lines.
    const std::string text(reinterpret_cast<const char*>(data), size);
    cli::CaptureHeader header;
    cli::CaptureChunk chunk;
    std::string why;
    std::size_t start = 0;
    std::int64_t previous = 0;
    // What a capture read back feeds a monitor: the header's line and start, the lines' times.
    std::unique_ptr<modbus::BusMonitor> replay;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (start == 0) {
            if (cli::ParseCaptureHeader(line, header, why))
                replay = std::make_unique<modbus::BusMonitor>(
                    modbus::BusMonitor::Options{header.framing, header.baud, -1, false},
                    header.started, [&](const std::string& l) { written += l.size(); });
        } else if (cli::ParseCaptureLine(line, previous, chunk, why)) {
            if (chunk.sinceUs > chunk.atUs || chunk.atUs < previous) __builtin_trap();
            previous = chunk.atUs;
            if (replay) replay->Heard(chunk.bytes, chunk.atUs, chunk.sinceUs);
        }
        start = end + 1;
    }
    if (replay) {
        replay->Finish();
        if (replay->Summary().empty()) __builtin_trap();
    }
    return 0;
}
