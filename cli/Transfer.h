// The command-line companion's exchanges: the tool's link, port mapping and register image,
// but a wait that ends as soon as the whole reply is there (or an exception reply is), with
// an upper bound worked out from the line time.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// A line to a display: a port COM1..COM8 (0..7, through the tool's port mapping) or a device
// path, the framing code 0..3 (8n1, 8n2, 8e1, 8o1), the speed in bit/s and the display's
// address.
struct Line {
    int port = 0;
    std::string device;  // when set, the port is mapped to this path
    int framing = 1;
    std::uint32_t baud = 9600;
    int address = 1;
    // Time allowed for the display to start answering, beyond the reply's own line time.
    std::uint32_t turnaroundMs = 250;
};

// "8n2 9600, address 1"
std::string Describe(const Line& line);
// Framing names and the display's ten speeds (speed codes 0..9 of registers 4002 and 4005).
int FramingCode(const std::string& name);  // -1 for an unknown name
const char* FramingName(int code);
int SpeedCode(std::uint32_t baud);    // -1 for a speed the display does not know
std::uint32_t SpeedOfCode(int code);  // 0 for an unknown code

// Opens the port of the line (closing what was open); false when it cannot be opened (the
// serial layer has then said why on standard error).
bool OpenLine(const Line& line);
// Microseconds that n bytes take on the line.
std::int64_t LineTimeUs(const Line& line, std::size_t bytes);

enum class Result { Ok, NoAnswer, BadReply, Exception };
struct Outcome {
    Result result = Result::NoAnswer;
    int exceptionCode = 0;
    explicit operator bool() const { return result == Result::Ok; }
};
// "no answer", "bad reply", "exception 2 (illegal data address)"
std::string Describe(const Outcome& outcome);

// One function 3 read of [start, start+count) into the register image, on the open line.
Outcome ReadBlock(const Line& line, int start, int count);
// One function 16 write of [start, start+count) from the register image; Ok only for the
// display's own acknowledgement with a good CRC.
Outcome WriteBlock(const Line& line, int start, int count);

}  // namespace cli
