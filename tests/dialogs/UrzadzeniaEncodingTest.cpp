// The slave devices blocks without windows: the master line's time-out, framing and speed
// codes, and the slave records with their ranges.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "device/UrzadzeniaEncoding.h"
#include "link/Modbus.h"

using namespace device;

namespace {

// The entry is divided by 100 with the remainder dropped, so 250 ms is stored as 2 and 199 ms as
// 1. The limits apply to the entry itself: 6099 still gives 60, while 6100 is refused.
TEST(SlaveBusEncoding, TimeOutEntriesFrom100To6099MsAreTaken) {
    const struct {
        std::int32_t ms;
        std::optional<std::uint32_t> timeout;
    } cases[] = {
        {99, std::nullopt},
        {0, std::nullopt},
        {6100, std::nullopt},
        {-100, std::nullopt},
        {-1, std::nullopt},
        {std::numeric_limits<std::int32_t>::min(), std::nullopt},
        {100, 1u},
        {250, 2u},
        {6099, 60u},
        {6000, 60u},
        {199, 1u},
    };
    for (const auto& c : cases) EXPECT_EQ(slaves::BusTimeoutFromMs(c.ms), c.timeout) << c.ms;
    // The way back multiplies by 100 and checks no range. 65535 gives 6553500, so the result needs
    // more than sixteen bits.
    EXPECT_EQ(slaves::BusTimeoutMs(60), 6000);
    EXPECT_EQ(slaves::BusTimeoutMs(0), 0);
    EXPECT_EQ(slaves::BusTimeoutMs(65535), 6553500);
}

// A speed code has a meaning only together with its list: code 5 is 28800 on the display's line
// but 38400 in baudTable, so codes must not be passed from one to the other.
TEST(SlaveBusEncoding, TenSpeedsOfTheDisplaysLineAreNotThePcsEight) {
    EXPECT_EQ(slaves::kBusSpeeds.size(), 10u);
    EXPECT_EQ(slaves::kBusSpeeds[5], 28800u);
    EXPECT_EQ(slaves::kBusSpeeds[8], 76800u);
    EXPECT_EQ(slaves::kBusSpeeds[9], 115200u);
    EXPECT_EQ(baudTable[5], 38400u) << "the PC's index 5 is another speed";
    EXPECT_STREQ(kFramingTexts[3], "8o1");
}

// The field's place is added to the record's start: slave 9 starts at 4300 + 54 = 4354 and its
// read command, field 5, is at 4359.
TEST(SlaveRecordEncoding, SlaveKOccupiesSixRegistersFrom4300Plus6K) {
    EXPECT_EQ(slaves::SlaveRecordRegister(0), 4300);
    EXPECT_EQ(slaves::SlaveRecordRegister(9), 4354);
    EXPECT_EQ(slaves::SlaveRecordRegister(9, slaves::kReadCommand), 4359);
    EXPECT_EQ(slaves::SlaveRecordRegister(2, slaves::kRegisterType), 4315);
}

TEST(SlaveRecordEncoding, RecordsTravelThroughTheImageAsSignedValuesInTheirSlots) {
    RegisterImage image;
    // 70000 and -1 do not fit an unsigned 16-bit register. The image must keep 32 bits a slot for
    // them to come back unchanged.
    const slaves::SlaveRecord record = {247, 70000, 10, -1, 60, 1};
    slaves::WriteSlaveRecord(image, 9, record);
    EXPECT_EQ(image.Value(4354), 247u);
    EXPECT_EQ(image.Value(4355), 70000u);
    EXPECT_EQ(image.Value(4357), 0xFFFFFFFFu);
    EXPECT_EQ(image.Value(4359), 1u);
    EXPECT_EQ(image.Value(4353), 0u) << "slave 8 untouched";
    EXPECT_EQ(slaves::ReadSlaveRecord(image, 9), record);
}

// Taken as unsigned, -1 becomes 4294967295 and lies above any upper limit. The base register and
// the register type have no limit, so -5 and -1 pass there.
TEST(SlaveRecordEncoding, RangesCompareUnsignedSoEveryNegativeValueFails) {
    const slaves::SlaveRecord good = {1, 0, 1, 3, 1, 0};
    ASSERT_TRUE(slaves::SlaveRecordInRange(good));
    const struct {
        slaves::SlaveField field;
        std::int32_t value;
        bool taken;
    } cases[] = {
        {slaves::kSlaveAddress, 0, true},     {slaves::kSlaveAddress, 247, true},
        {slaves::kSlaveAddress, 248, false},  {slaves::kSlaveAddress, -1, false},
        {slaves::kRegisterCount, 0, false},   {slaves::kRegisterCount, 1, true},
        {slaves::kRegisterCount, 10, true},   {slaves::kRegisterCount, 11, false},
        {slaves::kRegisterCount, -3, false},  {slaves::kReadPeriod, 0, false},
        {slaves::kReadPeriod, 1, true},       {slaves::kReadPeriod, 60, true},
        {slaves::kReadPeriod, 61, false},     {slaves::kReadCommand, 1, true},
        {slaves::kReadCommand, 2, false},     {slaves::kReadCommand, -1, false},
        {slaves::kBaseRegister, 70000, true}, {slaves::kBaseRegister, -5, true},
        {slaves::kRegisterType, 7, true},     {slaves::kRegisterType, -1, true},
    };
    for (const auto& c : cases) {
        // Starting again from the good record leaves the changed field as the sole reason for a
        // refusal.
        slaves::SlaveRecord record = good;
        record[c.field] = c.value;
        EXPECT_EQ(slaves::SlaveRecordInRange(record), c.taken) << c.field << " = " << c.value;
    }
}

}  // namespace
