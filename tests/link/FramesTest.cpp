// Request frames, the CRC, reply classification and storing replies into the image.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "link/Modbus.h"
#include "support/FakePort.h"
#include "support/Frames.h"
#include "support/LinkState.h"

namespace {

using testsupport::Bytes;
using testsupport::WithCrc;

// Copies the start of the send buffer for comparison. The length is normally the one a Build call
// returned; a smaller one, as in some tests, leaves the CRC out.
Bytes Tx(const ModbusLink& link, int length) {
    return Bytes(link.txBuffer.begin(), link.txBuffer.begin() + length);
}

// The register image and the link are shared by the whole process. Resetting before each test and
// emptying the image after it keeps marks such as 0xAAAA from reaching tests that expect untouched
// slots to be 0.
class FramesTest : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::ResetLinkState(); }
    void TearDown() override { registerImage = RegisterImage{}; }
};

TEST_F(FramesTest, CrcOfTheStandardsExample) {
    const Bytes frame = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03};
    // The second argument is the index of the last byte, not the length: 5 covers all six bytes.
    // The result has its bytes in sending order, high byte first, so 0x7687 goes out as 0x76,
    // 0x87.
    EXPECT_EQ(ModbusLink::Crc16(frame.data(), 5), 0x7687);
}

TEST_F(FramesTest, WorkedFramesByteForByte) {
    ModbusLink link;
    // Each Build call returns the length of the whole frame with its CRC: 8 for a read, 9 + 2n for
    // a write of 16-bit values and 9 + 4n for 32-bit ones, so 15 and 17 below.
    EXPECT_EQ(link.BuildReadRequest(1, 4000, 3), 8);
    EXPECT_EQ(Tx(link, 8), (Bytes{0x01, 0x03, 0x0F, 0xA0, 0x00, 0x03, 0x06, 0xFD}));

    registerImage.Slot(4022) = 1;
    registerImage.Slot(4023) = 2;
    registerImage.Slot(4024) = 3;
    EXPECT_EQ(link.BuildWriteRequest(1, 4022, 3, kTypeUnsignedInt, registerImage.area4000.data()),
              15);
    EXPECT_EQ(Tx(link, 15), (Bytes{0x01, 0x10, 0x0F, 0xB6, 0x00, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02,
                                   0x00, 0x03, 0xED, 0x9D}));

    registerImage.SetFloat(7643, 1.0f);
    registerImage.Slot(7644) = 0;
    EXPECT_EQ(link.BuildWriteRequest32(1, 7643, 2), 17);
    EXPECT_EQ(Tx(link, 17), (Bytes{0x01, 0x10, 0x1D, 0xDB, 0x00, 0x02, 0x08, 0x3F, 0x80, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x9E, 0x41}));

    // The two worked replies carry their CRC in the same convention.
    EXPECT_EQ(WithCrc({0x01, 0x03, 0x04, 0x00, 0x05, 0x00, 0x0A}),
              (Bytes{0x01, 0x03, 0x04, 0x00, 0x05, 0x00, 0x0A, 0x6A, 0x35}));
    EXPECT_EQ(WithCrc({0x01, 0x83, 0x02}), (Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1}));
}

TEST_F(FramesTest, RegisterNumberItselfGoesOut) {
    ModbusLink link;
    link.BuildReadRequest(7, 4006, 16);
    // 4006 is 0x0FA6 and the quantity 16 is 0x10. Taking off 1, or the 4000 of the area's start,
    // would show in bytes 2 and 3.
    EXPECT_EQ(Tx(link, 6), (Bytes{0x07, 0x03, 0x0F, 0xA6, 0x00, 0x10}));
}

TEST_F(FramesTest, SixteenBitWritesSendOnlyTheLowHalf) {
    ModbusLink link;
    // Slots are 32 bits wide but a register below 7500 carries 16. Of 0x12345678 the bytes 0x56,
    // 0x78 are sent, and -1, stored as 0xFFFFFFFF, goes out as 0xFF, 0xFF.
    registerImage.Slot(4300) = 0x12345678;
    registerImage.Slot(4301) = static_cast<std::uint32_t>(-1);
    EXPECT_EQ(link.BuildWriteRequest(1, 4300, 2, kTypeUnsignedInt, registerImage.area4300.data()),
              13);
    EXPECT_EQ(Tx(link, 11),
              (Bytes{0x01, 0x10, 0x10, 0xCC, 0x00, 0x02, 0x04, 0x56, 0x78, 0xFF, 0xFF}));
}

TEST_F(FramesTest, LargestWriteFitsAndCountByteIsTwiceN) {
    ModbusLink link;
    // Sixty values fill area4300 from 4300 to 4359, and each slot holds its own index, so a
    // shifted value would show. The frame is 9 + 120 = 129 bytes.
    for (int i = 0; i < 60; ++i) registerImage.Slot(4300 + i) = static_cast<std::uint32_t>(i);
    EXPECT_EQ(link.BuildWriteRequest(1, 4300, 60, kTypeUnsignedInt, registerImage.area4300.data()),
              129);
    EXPECT_EQ(link.txBuffer[6], 120);
    // Values start at byte 7, two bytes each, so value 59 has its low byte at 7 + 118 + 1 = 126,
    // just before the CRC.
    EXPECT_EQ(link.txBuffer[7 + 2 * 59 + 1], 59);
    const Bytes frame = Tx(link, 129);
    EXPECT_EQ(WithCrc(Bytes(frame.begin(), frame.end() - 2)), frame);
}

TEST_F(FramesTest, WriteRequestTakesItsValuesOnlyFromTheAreaThatHoldsItsStart) {
    ModbusLink link;
    // Each area gets its own mark, so the bytes in the frame tell which area they were read from.
    for (int r = 4000; r < 4040; ++r) registerImage.Slot(r) = 0xAAAA;
    for (int r = 4300; r < 4360; ++r) registerImage.Slot(r) = 0x4343;
    // 4330.. lies in area4300: filled from area4000 it would send 4030..4049's slots and
    // beyond, so nothing is built.
    link.txBuffer.fill(0x5A);
    EXPECT_EQ(link.BuildWriteRequest(1, 4330, 20, kTypeUnsignedInt, registerImage.area4000.data()),
              0);
    // A refused request returns 0 and leaves the buffer as it was; the mark 0x5A would be gone if
    // the header had been written before the area was checked.
    EXPECT_EQ(link.txBuffer[0], 0x5A);
    EXPECT_EQ(link.BuildWriteRequest(1, 4025, 4, kTypeUnsignedInt, registerImage.area4300.data()),
              0);
    EXPECT_EQ(link.BuildWriteRequest(1, 4100, 1, kTypeUnsignedInt, registerImage.area4000.data()),
              0)
        << "a register with no slot is in no area";

    // The right area: the frame carries exactly the slots of the registers it names, and
    // past the area's end nothing of another block.
    EXPECT_EQ(link.BuildWriteRequest(1, 4330, 20, kTypeUnsignedInt, registerImage.area4300.data()),
              49);
    EXPECT_EQ(link.txBuffer[7], 0x43);
    // Byte 45 is the high half of the twentieth value, register 4349. It carries area4300's mark,
    // as does the first value at byte 7.
    EXPECT_EQ(link.txBuffer[7 + 2 * 19], 0x43);
    // The area ends at 4039, so of registers 4038 to 4041 the last two have no slot. They are sent
    // as zeros and the quantity stays 4, which gives 9 + 8 = 17 bytes.
    EXPECT_EQ(link.BuildWriteRequest(1, 4038, 4, kTypeUnsignedInt, registerImage.area4000.data()),
              17);
    EXPECT_EQ(Tx(link, 15), (Bytes{0x01, 0x10, 0x0F, 0xC6, 0x00, 0x04, 0x08, 0xAA, 0xAA, 0xAA, 0xAA,
                                   0x00, 0x00, 0x00, 0x00}));
}

TEST_F(FramesTest, ExpectedReplyLengthTable) {
    struct Case {
        int count, type, expected;
    };
    // The result is the index of the reply's last byte, one less than its length: 4 plus the data
    // bytes. Types 0 and 1 take one byte a value, 2 and 3 two, 4 to 6 four, and other types add
    // nothing. Three values of type 3 give 4 + 6 = 10 for an 11-byte reply.
    for (const Case& c : {Case{3, 3, 10},
                          {60, 3, 124},
                          {5, 6, 24},
                          {2, 3, 8},
                          {4, 0, 8},
                          {4, 1, 8},
                          {4, 2, 12},
                          {3, 4, 16},
                          {3, 5, 16},
                          {16, 3, 36},
                          {8, 6, 36},
                          {0, 7, 4},
                          {60, 7, 4},
                          {9, -1, 4}}) {
        EXPECT_EQ(ModbusLink::ExpectedReplyLength(c.count, c.type), c.expected)
            << "count " << c.count << " type " << c.type;
    }
}

// A link whose port hands over the given bytes as the received frame.
class ReplyTest : public FramesTest {
  protected:
    void Receive(const Bytes& bytes) {
        // Bytes a test left unread would otherwise stand in front of the new frame and be judged
        // as its start.
        fake.line.queue.clear();
        fake.line.Arrive(bytes);
    }
    void SetUp() override {
        // This override hides the base SetUp, which has to be called by name so that the link
        // state is reset before the fake port is brought in.
        FramesTest::SetUp();
        fake.Link();
    }
    testsupport::FakePortFixture fake;
    // The process-wide link, not a local ModbusLink as in the tests above: the replies have to
    // come through the fake port.
    ModbusLink& link = modbusLink();
};

TEST_F(ReplyTest, CheckReplyClassifies) {
    struct Case {
        const char* what;
        Bytes frame;
        int expected;
    };
    // A positive result is the function code of a good reply (3, 16 or 17), and a negative one the
    // exception code with its sign turned. Function 4 gives -1 even as an exception with code 2,
    // and 0 means no frame for this address: too short, wrong CRC or another sender.
    const Case cases[] = {
        {"read reply", WithCrc({0x01, 0x03, 0x04, 0, 5, 0, 10}), 3},
        {"write reply", WithCrc({0x01, 0x10, 0x0F, 0xB6, 0x00, 0x03}), 16},
        {"function 17", WithCrc({0x01, 0x11, 0x02, 0xAA, 0xBB}), 17},
        {"exception to a read", WithCrc({0x01, 0x83, 0x02}), -2},
        {"exception to a write", WithCrc({0x01, 0x90, 0x04}), -4},
        {"function 4", WithCrc({0x01, 0x04, 0x02, 0x00, 0x01}), -1},
        {"exception to function 4", WithCrc({0x01, 0x84, 0x02}), -1},
        {"another address, good CRC", WithCrc({0x02, 0x03, 0x02, 0x00, 0x01}), 0},
        {"bad CRC", {0x01, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00}, 0},
        {"two bytes", {0x01, 0x03}, 0},
        {"one byte", {0x01}, 0},
    };
    for (const Case& c : cases) {
        Receive(c.frame);
        EXPECT_EQ(link.CheckReply(1), c.expected) << c.what;
        EXPECT_EQ(fake.line.queue.size(), 0u) << c.what << ": the queue is read empty";
    }
}

TEST_F(ReplyTest, CheckReplyOnNothingReadsNothing) {
    // With an empty queue the result is 0 and the mark survives, so a caller must go by the result
    // and not by what the buffer holds.
    link.rxBuffer.fill(0xEE);
    EXPECT_EQ(link.CheckReply(1), 0);
    EXPECT_EQ(link.rxBuffer[0], 0xEE);
}

TEST_F(ReplyTest, StoreReplyIntoEachArea) {
    // 16-bit block below 4300.
    Receive(WithCrc({0x01, 0x03, 0x06, 0x00, 0x01, 0xFF, 0xFF, 0x12, 0x34}));
    ASSERT_EQ(link.CheckReply(1), 3);
    // The second argument is the index of the last byte expected. Three registers give 10, which
    // matches the 11 bytes received.
    EXPECT_EQ(link.StoreReply(4000, ModbusLink::ExpectedReplyLength(3, 3)), 1);
    EXPECT_EQ(registerImage.area4000[0], 1u);
    EXPECT_EQ(registerImage.area4000[1], 65535u);  // zero-extended
    EXPECT_EQ(registerImage.area4000[2], 0x1234u);

    // 16-bit block from 4300: the last record's registers.
    Receive(WithCrc({0x01, 0x03, 0x04, 0xAB, 0xCD, 0x00, 0x07}));
    ASSERT_EQ(link.CheckReply(1), 3);
    EXPECT_EQ(link.StoreReply(4358, ModbusLink::ExpectedReplyLength(2, 3)), 1);
    EXPECT_EQ(registerImage.area4300[58], 0xABCDu);
    EXPECT_EQ(registerImage.area4300[59], 7u);

    // 32-bit block from 7610: 8 values of 4 bytes each, most significant first.
    Bytes reply = {0x01, 0x03, 32};
    for (int i = 0; i < 8; ++i) {
        // Adding a multiple of 0x01020304 gives neighbouring bytes different values, so swapped
        // bytes or halves show up. For i = 1 the pattern is 0x40820304.
        const std::uint32_t v = 0x3F800000u + 0x01020304u * static_cast<std::uint32_t>(i);
        reply.insert(reply.end(),
                     {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    // The copy is taken before the reply is stored, so every slot outside the block, in all three
    // areas, can be compared afterwards.
    const RegisterImage before = registerImage;
    Receive(WithCrc(reply));
    ASSERT_EQ(link.CheckReply(1), 3);
    EXPECT_EQ(link.StoreReply(7610, ModbusLink::ExpectedReplyLength(8, 6)), 1);
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t v = 0x3F800000u + 0x01020304u * static_cast<std::uint32_t>(i);
        EXPECT_EQ(registerImage.area7500[110 + i], v) << i;
    }
    // Nothing but slots 7610..7617 changed.
    for (int r = 7500; r < 7700; ++r) {
        if (r >= 7610 && r <= 7617) continue;
        EXPECT_EQ(registerImage.Value(r), before.Value(r)) << r;
    }
    EXPECT_EQ(registerImage.area4000, before.area4000);
    EXPECT_EQ(registerImage.area4300, before.area4300);
}

TEST_F(ReplyTest, StoreReplyRejectsAReplyOfAnotherLength) {
    // A well-formed two-register reply, stored as if three had been asked for.
    Receive(WithCrc({0x01, 0x03, 0x04, 0x00, 0x05, 0x00, 0x0A}));
    ASSERT_EQ(link.CheckReply(1), 3);
    // The reply ends at index 8 and three registers would end at 10. The whole reply is refused;
    // the two values that did arrive are not stored either.
    EXPECT_EQ(link.StoreReply(4022, ModbusLink::ExpectedReplyLength(3, 3)), -1);
    EXPECT_EQ(registerImage.Value(4022), 0u);
    EXPECT_EQ(registerImage.Value(4023), 0u);
}

TEST_F(ReplyTest, StoreReplyOddByteCountStoresWholeValues) {
    // Byte count 7 below 7500: three values, the lone odd byte ignored.
    Receive(WithCrc({0x01, 0x03, 0x07, 0, 1, 0, 2, 0, 3, 0}));
    ASSERT_EQ(link.CheckReply(1), 3);
    // The frame has 3 + 7 + 2 = 12 bytes, so its last index is 11 and the length fits. Seven data
    // bytes hold three whole values, and the eighth half is not made up: 4025 stays 0.
    EXPECT_EQ(link.StoreReply(4022, 11), 1);
    EXPECT_EQ(registerImage.Value(4022), 1u);
    EXPECT_EQ(registerImage.Value(4023), 2u);
    EXPECT_EQ(registerImage.Value(4024), 3u);
    EXPECT_EQ(registerImage.Value(4025), 0u);
}

TEST_F(ReplyTest, StoreReplyClipsAnOversizeByteCount) {
    // A byte count of 250 in a reply that carries 4 data bytes for registers 4038, 4039: only
    // what arrived is stored, and nothing past the end of area4000.
    registerImage.Slot(4300) = 77;
    // The filling would give values of 0x5555 if the byte count of 250 were believed. The frame
    // has 9 bytes, so 8 is its last index and two values are all it holds.
    link.rxBuffer.fill(0x55);
    Receive(WithCrc({0x01, 0x03, 250, 0x00, 0x08, 0x00, 0x09}));
    ASSERT_EQ(link.CheckReply(1), 3);
    EXPECT_EQ(link.StoreReply(4038, 8), 1);
    EXPECT_EQ(registerImage.Value(4038), 8u);
    EXPECT_EQ(registerImage.Value(4039), 9u);
    EXPECT_EQ(registerImage.Value(4300), 77u);

    // The same with a frame that does run past the area: 6 values from 4037 keep to 4037..4039.
    Bytes reply = {0x01, 0x03, 12};
    for (std::uint8_t i = 1; i <= 6; ++i) reply.insert(reply.end(), {0x00, i});
    Receive(WithCrc(reply));
    ASSERT_EQ(link.CheckReply(1), 3);
    // The frame is whole, 17 bytes with last index 16, but the area has room for three of its six
    // values. The values 4 to 6 are dropped and do not run on into the neighbouring area4300.
    EXPECT_EQ(link.StoreReply(4037, 16), 1);
    EXPECT_EQ(registerImage.Value(4037), 1u);
    EXPECT_EQ(registerImage.Value(4039), 3u);
    EXPECT_EQ(registerImage.Value(4300), 77u);
    EXPECT_EQ(registerImage.area4300[0], 77u);
}

TEST_F(ReplyTest, StoreReplyNeverLooksPastWhatArrived) {
    // The buffer still holds an older, longer reply; a short new one must not borrow its tail.
    Bytes longReply = {0x01, 0x03, 0x06, 0, 1, 0, 2, 0, 3};
    Receive(WithCrc(longReply));
    ASSERT_EQ(link.CheckReply(1), 3);
    Receive(WithCrc({0x01, 0x03, 0x02, 0, 9}));
    ASSERT_EQ(link.CheckReply(1), 3);
    // The new reply ends at index 6. Index 10 still lies on the CRC of the older one, so a check
    // against the buffer alone would pass; the length of the last frame received has to decide.
    EXPECT_EQ(link.StoreReply(4000, 10), -1);
}

TEST(RegisterImageTest, SlotRule) {
    RegisterImage image;
    EXPECT_EQ(image.SlotPtr(4029), &image.area4000[29]);
    EXPECT_EQ(image.SlotPtr(4359), &image.area4300[59]);
    EXPECT_EQ(image.SlotPtr(7617), &image.area7500[117]);
    EXPECT_EQ(image.SlotPtr(7699), &image.area7500[199]);
    // These numbers lie just outside the edges of the three areas (4000 to 4039, 4300 to 4359,
    // 7500 to 7699). There SlotPtr gives null, Value reads 0 and Slot throws, so a stray read is
    // harmless while a stray write is noticed.
    for (int r : {0, 3999, 4040, 4299, 4360, 7499, 7700}) {
        EXPECT_EQ(image.SlotPtr(r), nullptr) << r;
        EXPECT_EQ(image.Value(r), 0u) << r;
        EXPECT_THROW(image.Slot(r), std::out_of_range) << r;
    }
}

TEST(RegisterImageTest, FloatsAndSignedValuesIn32BitSlots) {
    RegisterImage image;
    image.SetFloat(7643, -2.5f);
    // The slot holds the float's bit pattern, not a converted number. Signed values are kept the
    // same way, and IntAt reads 0xFFFFFFF9 back as -7.
    EXPECT_EQ(image.Value(7643), 0xC0200000u);
    EXPECT_FLOAT_EQ(image.FloatAt(7643), -2.5f);
    image.Slot(7500) = static_cast<std::uint32_t>(-7);
    EXPECT_EQ(image.IntAt(7500), -7);
}

}  // namespace
