// The tool's reply checks on arbitrary bytes: whatever a device (or line noise) puts into the
// input queue, CheckReply and StoreReply must neither crash nor write outside the image.
//
// Input: byte 0 is the address the link expects, bytes 1..2 the first register of the read
// and byte 3 the lastIndex StoreReply is given; the rest arrives on the port.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/Modbus.h"
#include "support/FakePort.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testsupport::FakePortFixture port;
    static ModbusLink& link = port.Link();
    if (size < 4) return 0;
    const std::uint8_t address = data[0];
    const int first = data[1] << 8 | data[2];
    const int lastIndex = data[3];
    port.line.queue.clear();
    port.line.Arrive(std::vector<std::uint8_t>(data + 4, data + size));

    const int result = link.CheckReply(address);
    if (result < -255 || result > 17) __builtin_trap();
    if (link.PendingBytes() != 0) __builtin_trap();  // the queue is read out, however long
    // StoreReply runs on whatever the check left in the receive buffer, as a caller that
    // skipped the check would.
    const int stored = link.StoreReply(first, lastIndex);
    if (stored != 1 && stored != -1) __builtin_trap();
    return 0;
}
