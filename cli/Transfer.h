// The companion's line to a display: the port as the operator named it, the display's framing,
// speed and address, and the master that exchanges blocks on it. Nothing here touches the
// tool's process-wide link, image or environment: each command owns its master, and the port
// closes when the master goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/Master.h"
#include "platform/Ports.h"

namespace cli {

struct Line {
    platform::PortName port = platform::ComPort(0);
    int framing = 1;  // 0 8n1, 1 8n2, 2 8e1, 3 8o1
    std::uint32_t baud = 9600;
    int address = 1;
    // Time allowed for the display to start answering, beyond the reply's own line time.
    std::uint32_t turnaroundMs = 250;
};

// "8n2 9600, address 1"
std::string Describe(const Line& line);

// A master on the line's port, set to its framing, speed and address; nullptr when the port
// cannot be opened (the port layer has then said why on standard error).
std::unique_ptr<modbus::Master> OpenLine(const Line& line);
// Moves an open master to the line (another framing, speed or address on the same port).
bool MoveTo(modbus::Master& master, const Line& line);

}  // namespace cli
