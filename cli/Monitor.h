// ht527x-cli monitor: listens to a line that other masters drive (a second adapter on the
// pair, or a tap) without ever sending, and prints every frame in the display's words, each
// request paired with its reply; at the end a summary per display. What it hears can be saved
// as a capture and read back at a desk.
//
// A capture is text. Its first line names the line it was taken on and when:
//   ht527x-cli capture 1 8n2 9600 1797490800123456
// (format version, framing, speed, wall time of its start in microseconds since 1970 UTC);
// then one line per read off the port: the microseconds since the start at which the bytes
// were read, the microseconds at which the port was last seen with nothing waiting before
// them, and the bytes in hex:
//   11250 10980 010303B9000496F8
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Transfer.h"

namespace cli {

struct MonitorOptions {
    int address = -1;  // keep one display's frames; -1 every display's
    bool raw = false;  // time, direction and hex only
    std::string save;  // write a capture of what is heard to this file
    std::string read;  // read a capture instead of a port
};

// Listens to line.port at line.framing and line.baud (or reads the capture) until a stop or
// the end of the capture, then prints the summary. 0 when it ended as asked.
int Monitor(const Line& line, const MonitorOptions& options, std::ostream& out, std::ostream& err);

// One read off the port in a capture.
struct CaptureChunk {
    std::int64_t atUs = 0;
    std::int64_t sinceUs = 0;
    std::vector<std::uint8_t> bytes;
};
struct CaptureHeader {
    int framing = 1;
    std::uint32_t baud = 9600;
    std::chrono::system_clock::time_point started{};
};
std::string CaptureHeaderLine(const CaptureHeader& header);
std::string CaptureLine(const CaptureChunk& chunk);
// Reads one line of a capture (without its line end); false with the reason in `why`.
bool ParseCaptureHeader(const std::string& line, CaptureHeader& header, std::string& why);
bool ParseCaptureLine(const std::string& line, std::int64_t previousUs, CaptureChunk& chunk,
                      std::string& why);

}  // namespace cli
