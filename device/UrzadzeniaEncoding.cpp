/*
 * Converts bus settings and slave records between register values and the numbers a window works
 * with. The limits come from WindowStores, not from constants here. WriteSlaveRecord checks no
 * value, so SlaveRecordInRange is a separate call to make before it.
 */
#include "device/UrzadzeniaEncoding.h"

#include "device/Map.h"

namespace device {

namespace slaves {

int BusSpeedCode(std::uint32_t baud) {
    for (std::size_t i = 0; i < kBusSpeeds.size(); ++i)
        if (kBusSpeeds[i] == baud) return static_cast<int>(i);
    return -1;
}

std::uint32_t BusSpeed(int code) {
    return code >= 0 && code < static_cast<int>(kBusSpeeds.size())
               ? kBusSpeeds[static_cast<std::size_t>(code)]
               : 0;
}

std::optional<std::uint32_t> BusTimeoutFromMs(std::int32_t ms) {
    // The division drops the remainder: in units of 100 ms, 250 ms gives 2, and 50 ms gives 0,
    // which the window range refuses.
    const std::uint32_t timeout = static_cast<std::uint32_t>(ms) / kBusTimeoutUnitMs;
    if (!WindowStores(kBusTimeoutRegister, timeout)) return std::nullopt;
    return timeout;
}

std::int64_t BusTimeoutMs(std::int32_t timeout) {
    // Widened to 64 bits before the multiplication, so a large register value cannot overflow it.
    return std::int64_t{timeout} * kBusTimeoutUnitMs;
}

BusSettings ReadBusSettings(const Registers& image) {
    return {image.IntAt(kBusTimeoutRegister), image.IntAt(kBusFramingRegister),
            image.IntAt(kBusSpeedRegister)};
}

SlaveRecord ReadSlaveRecord(const Registers& image, int k) {
    SlaveRecord record{};
    for (int f = 0; f < kSlaveFieldCount; ++f)
        record[static_cast<std::size_t>(f)] = image.IntAt(SlaveRecordRegister(k, f));
    return record;
}

void WriteSlaveRecord(Registers& image, int k, const SlaveRecord& record) {
    // Slot throws for a register with no slot, where ReadSlaveRecord would read 0.
    for (int f = 0; f < kSlaveFieldCount; ++f)
        image.Slot(SlaveRecordRegister(k, f)) =
            static_cast<std::uint32_t>(record[static_cast<std::size_t>(f)]);
}

// Takes the ranges of record 0 for every record, so it needs no record number.
bool SlaveRecordInRange(const SlaveRecord& record) {
    // Each field compared as the unsigned 32-bit number it is stored as, so that a negative
    // value fails.
    for (int f = 0; f < kSlaveFieldCount; ++f)
        if (!WindowStores(SlaveRecordRegister(0, f),
                          static_cast<std::uint32_t>(record[static_cast<std::size_t>(f)])))
            return false;
    return true;
}

}  // namespace slaves

}  // namespace device
