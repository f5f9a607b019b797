// The simulated display's request parser on arbitrary frames. Whatever it is sent, it must
// not crash, must answer with a good CRC from its own address, and must never take a line
// setting it could not work with.
//
// Input: byte 0 holds switches, the rest is the frame. Bit 0 appends a correct CRC and bit 1
// puts the display's address first, so that the fuzzer gets past the checks a random frame
// fails; bit 2 sends from a master on another line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/Frames.h"
#include "sim/Display.h"

using namespace device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t switches = data[0];
    std::vector<std::uint8_t> frame(data + 1, data + size);
    sim::Display display;
    if ((switches & 2) && !frame.empty()) frame[0] = static_cast<std::uint8_t>(display.Address());
    if ((switches & 1) && !frame.empty()) {
        const std::uint16_t crc = modbus::Crc16(frame.data(), static_cast<int>(frame.size()) - 1);
        frame.push_back(static_cast<std::uint8_t>(crc >> 8));
        frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    }
    sim::MasterLine master = display.Line();
    if (switches & 4) master.baud = 4800;

    const int address = display.Address();
    const sim::Answer answer = display.Receive(frame, master);
    if (!answer.bytes.empty()) {
        std::vector<std::uint8_t> reply;
        for (const sim::TimedByte& b : answer.bytes) reply.push_back(b.value);
        if (reply.size() < 5 || reply[0] != address) __builtin_trap();
        const std::uint16_t crc = modbus::Crc16(reply.data(), static_cast<int>(reply.size()) - 3);
        if (crc != (reply[reply.size() - 2] << 8 | reply.back())) __builtin_trap();
    }
    if (display.Address() < 1 || display.Address() > 247 || display.FramingCode() > 3 ||
        display.SpeedCode() > 9)
        __builtin_trap();
    return 0;
}
