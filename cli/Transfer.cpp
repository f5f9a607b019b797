#include "cli/Transfer.h"

#include "device/UartEncoding.h"

namespace cli {

std::string Describe(const Line& line) {
    return std::string(device::FramingName(line.framing)) + " " + std::to_string(line.baud) +
           ", address " + std::to_string(line.address);
}

std::unique_ptr<modbus::Master> OpenLine(const Line& line) {
    std::unique_ptr<platform::Transport> transport = platform::OpenPort(line.port);
    if (!transport) return nullptr;
    return std::make_unique<modbus::Master>(
        std::move(transport), line.address,
        modbus::Timing{line.framing, line.baud, line.turnaroundMs});
}

bool MoveTo(modbus::Master& master, const Line& line) {
    master.SetAddress(line.address);
    master.SetTurnaroundMs(line.turnaroundMs);
    return master.Configure(line.framing, line.baud);
}

}  // namespace cli
