// How the display keeps the polling of its own slave devices: the settings of its master
// line (registers 4003..4005) and ten slave records of six registers (4300..4359), with the
// ranges the slave devices window accepts. Without Qt, so that a tool without windows can
// decode and check the two blocks with the same rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "device/Registers.h"
#include "device/UartEncoding.h"

namespace device {

namespace slaves {

// ---------------------------------------------------------------------------------------------
// The display's master line, 4003..4005

inline constexpr int kBusTimeoutRegister = 4003;  // reply time-out in units of 100 ms
inline constexpr int kBusFramingRegister = 4004;  // a framing code, as in kFramingTexts
inline constexpr int kBusSpeedRegister = 4005;    // index into kBusSpeeds

// The ten speeds of the display's own line. Not the PC's eight (baudTable): this list has
// 28800 and 76800 as well, and its codes differ from the PC's indexes from 5 on.
inline constexpr std::array<std::uint32_t, 10> kBusSpeeds = {2400,  4800,  9600,  14400, 19200,
                                                             28800, 38400, 57600, 76800, 115200};

// A speed's code in that list (-1 for a speed the display does not know), and a code's speed
// (0 for an unknown code). The display's own line (4002) uses the same ten codes.
int BusSpeedCode(std::uint32_t baud);
std::uint32_t BusSpeed(int code);

inline constexpr std::uint32_t kBusTimeoutUnitMs = 100;
inline constexpr std::uint32_t kBusTimeoutMin = 1;   // 100 ms
inline constexpr std::uint32_t kBusTimeoutMax = 60;  // 6 s

// The time-out register for an entry in milliseconds: the entry divided by 100 as an unsigned
// 32-bit number, the remainder dropped; nothing unless that is 1..60. A negative entry so
// becomes a very large quotient and is refused; 100..6099 are taken.
std::optional<std::uint32_t> BusTimeoutFromMs(std::int32_t ms);
// The time-out register in milliseconds, as the window shows it.
std::int64_t BusTimeoutMs(std::int32_t timeout);

// The three registers as the image holds them, each seen as a signed 32-bit number (a list
// index of -1, no selection, was stored as such and goes out as 65535).
struct BusSettings {
    std::int32_t timeout = 0;
    std::int32_t framing = 0;
    std::int32_t speedIndex = 0;
};
BusSettings ReadBusSettings(const Registers& image);

// ---------------------------------------------------------------------------------------------
// Slave records, 4300..4359

inline constexpr int kSlaveCount = 10;
inline constexpr int kFirstRecordRegister = 4300;

// The fields of a record, in register order.
enum SlaveField : int {
    kSlaveAddress,   // Modbus address of the slave device; 0: the display does not poll it
    kBaseRegister,   // first register the display reads from it
    kRegisterCount,  // registers read, 1..10
    kRegisterType,   // RegisterType code 0..6 of those registers
    kReadPeriod,     // polling period in seconds, 1..60
    kReadCommand,    // 0: read with function 03, 1: with function 04
    kSlaveFieldCount
};

inline constexpr std::array<const char*, 7> kRegisterTypeNames = {
    "0 - char", "1 - unsigned char", "2 - int",  "3 - unsigned int",
    "4 - long", "5 - unsigned long", "6 - float"};
inline constexpr std::array<const char*, 2> kReadCommandNames = {"03", "04"};

inline constexpr std::uint32_t kSlaveAddressLimit = 248;  // addresses below it
inline constexpr std::uint32_t kRegisterCountMin = 1;
inline constexpr std::uint32_t kRegisterCountMax = 10;
inline constexpr std::uint32_t kReadPeriodMin = 1;
inline constexpr std::uint32_t kReadPeriodMax = 60;
inline constexpr std::uint32_t kReadCommandLimit = 2;  // indexes below it

// First register of slave k (0..9): 4300 + 6k.
constexpr int SlaveRecordRegister(int k, int field = kSlaveAddress) {
    return kFirstRecordRegister + kSlaveFieldCount * k + field;
}

// A record's six fields, each the whole signed 32-bit number the window parsed or the list
// index it took (-1 for no selection); only the low 16 bits reach the display.
using SlaveRecord = std::array<std::int32_t, kSlaveFieldCount>;

SlaveRecord ReadSlaveRecord(const Registers& image, int k);
void WriteSlaveRecord(Registers& image, int k, const SlaveRecord& record);

// Whether the window takes the record: address below 248, count 1..10, period 1..60, read
// command below 2, each compared as an unsigned 32-bit number so that a negative value
// fails. The base register and the register type have no range.
bool SlaveRecordInRange(const SlaveRecord& record);

// Whether the display polls the slave (its address is not 0).
inline bool IsPolled(const SlaveRecord& record) {
    return record[kSlaveAddress] != 0;
}

}  // namespace slaves

}  // namespace device
