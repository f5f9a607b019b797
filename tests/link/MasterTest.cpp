// The link's core without process-wide state: frames built on buffers the caller hands over,
// replies checked where they lie, and the master object on a scripted line with the virtual
// clock (its waits, its judgement of replies, its frames on the wire).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "link/Frames.h"
#include "link/Master.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "support/FakePort.h"
#include "support/Frames.h"

namespace {

using testsupport::Bytes;
using testsupport::WithCrc;

// Width is 2 or 4 bytes a value and counts in the byte count, so two values of width 4 give 8. At
// width 2 the upper half of a value is dropped; at width 4 it goes first.
Bytes ReplyOf(std::uint8_t address, int width, const std::vector<std::uint32_t>& values) {
    Bytes f = {address, modbus::kReadHoldingRegisters,
               static_cast<std::uint8_t>(width * values.size())};
    for (std::uint32_t v : values) {
        if (width == 4)
            f.insert(f.end(),
                     {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16)});
        f.insert(f.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    return WithCrc(f);
}

Bytes AcknowledgementOf(const Bytes& request) {
    // An acknowledgement is the first six bytes of the write request with a new CRC, so the
    // request must have at least six bytes.
    return WithCrc(Bytes(request.begin(), request.begin() + 6));
}

// ---------------------------------------------------------------------------------------------
// Frames on a given buffer

TEST(CoreFramesTest, RequestsAreBuiltIntoTheBufferGiven) {
    struct Case {
        // build gets a view of exactly capacity bytes; expected is the whole frame with its CRC,
        // or empty where the call has to return 0.
        const char* what;
        std::size_t capacity;
        std::function<int(std::span<std::uint8_t>)> build;
        Bytes expected;
    };
    const std::vector<std::uint32_t> sixteen = {1, 2, 3};
    const std::vector<std::uint32_t> lowHalves = {0x12345678, 0xFFFFFFFF};
    const std::vector<std::uint32_t> floats = {0x3F800000, 0};
    // The frame has to fit whole or carry fewer values. In 15 bytes a write of two 4-byte values
    // (17 bytes) is cut to one, with quantity 1, byte count 4 and 13 bytes in all. A read request
    // cannot be cut, so 7 bytes give 0, and so does a width of 3.
    const Case cases[] = {
        {"read request",
         300,
         [](auto f) { return modbus::BuildReadRequest(f, 1, 4000, 3); },
         {0x01, 0x03, 0x0F, 0xA0, 0x00, 0x03, 0x06, 0xFD}},
        {"read request in exactly its 8 bytes", 8,
         [](auto f) { return modbus::BuildReadRequest(f, 7, 4006, 16); },
         WithCrc({0x07, 0x03, 0x0F, 0xA6, 0x00, 0x10})},
        {"read request into 7 bytes",
         7,
         [](auto f) { return modbus::BuildReadRequest(f, 1, 4000, 3); },
         {}},
        {"16-bit write",
         300,
         [&](auto f) { return modbus::BuildWriteRequest(f, 1, 4022, sixteen, 2); },
         {0x01, 0x10, 0x0F, 0xB6, 0x00, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xED,
          0x9D}},
        {"16-bit write sends the low halves", 300,
         [&](auto f) { return modbus::BuildWriteRequest(f, 1, 4300, lowHalves, 2); },
         WithCrc({0x01, 0x10, 0x10, 0xCC, 0x00, 0x02, 0x04, 0x56, 0x78, 0xFF, 0xFF})},
        {"32-bit write: a quantity of N is N four-byte values",
         300,
         [&](auto f) { return modbus::BuildWriteRequest(f, 1, 7643, floats, 4); },
         {0x01, 0x10, 0x1D, 0xDB, 0x00, 0x02, 0x08, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x9E, 0x41}},
        {"write cut to what a small buffer holds", 15,
         [&](auto f) { return modbus::BuildWriteRequest(f, 1, 4022, floats, 4); },
         WithCrc({0x01, 0x10, 0x0F, 0xB6, 0x00, 0x01, 0x04, 0x3F, 0x80, 0x00, 0x00})},
        {"no write of another width",
         300,
         [&](auto f) { return modbus::BuildWriteRequest(f, 1, 4022, sixteen, 3); },
         {}},
    };
    for (const Case& c : cases) {
        // Four bytes more than the builder is told about, all marked, so that writing past the
        // given span changes the byte at index capacity and stays within the vector.
        std::vector<std::uint8_t> buffer(c.capacity + 4, 0x5A);
        const int length = c.build(std::span(buffer).first(c.capacity));
        ASSERT_EQ(length, static_cast<int>(c.expected.size())) << c.what;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), c.expected) << c.what;
        EXPECT_EQ(buffer[c.capacity], 0x5A) << c.what << ": nothing past the buffer given";
    }
}

TEST(CoreFramesTest, WritesAreClampedToTheFrameBuffer) {
    struct Case {
        int width;
        std::size_t capacity;
        int values;  // that go into the frame
    };
    const std::vector<std::uint32_t> many(300, 0x01020304);
    // Nine bytes go to header and CRC. In 300 bytes that leaves (300 - 9) / 2 = 145 values of two
    // bytes or 291 / 4 = 72 of four, and a larger buffer does not raise the limit. Nine bytes hold
    // a frame with no values; eight hold none, marked here as -1.
    for (const Case& c : {Case{2, 300, 145}, Case{4, 300, 72}, Case{2, 1000, 145},
                          Case{4, 1000, 72}, Case{2, 9, 0}, Case{2, 8, -1}}) {
        std::vector<std::uint8_t> buffer(c.capacity);
        const int length = modbus::BuildWriteRequest(buffer, 1, 4000, many, c.width);
        if (c.values < 0) {
            EXPECT_EQ(length, 0) << "no room for a frame";
            continue;
        }
        EXPECT_EQ(modbus::MaxWriteValues(c.width, c.capacity), c.values);
        ASSERT_EQ(length, 9 + c.width * c.values) << c.width << " " << c.capacity;
        // The quantity must be the number of values that went in, not the 300 offered, or the
        // header would promise data the frame lacks.
        EXPECT_EQ(buffer[4] << 8 | buffer[5], c.values) << "the quantity";
        EXPECT_EQ(buffer[6], static_cast<std::uint8_t>(c.width * c.values)) << "the byte count";
        const Bytes frame(buffer.begin(), buffer.begin() + length);
        EXPECT_EQ(WithCrc(Bytes(frame.begin(), frame.end() - 2)), frame);
    }
}

TEST(CoreFramesTest, StandaloneFramesTakeTheWidthFromTheirFirstRegister) {
    EXPECT_EQ(modbus::ReadRequestFrame(1, 4000, 3),
              (Bytes{0x01, 0x03, 0x0F, 0xA0, 0x00, 0x03, 0x06, 0xFD}));
    const std::vector<std::uint32_t> values = {0x3F800000, 0};
    EXPECT_EQ(modbus::WriteRequestFrame(1, 7643, values),
              (Bytes{0x01, 0x10, 0x1D, 0xDB, 0x00, 0x02, 0x08, 0x3F, 0x80, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x9E, 0x41}));
    // The same values, but 4022 is a 16-bit register: the low halves of 0x3F800000 and 0 are both
    // zero, hence four zero data bytes where 7643 had eight data bytes.
    EXPECT_EQ(modbus::WriteRequestFrame(1, 4022, values),
              WithCrc({0x01, 0x10, 0x0F, 0xB6, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00}));
}

TEST(CoreFramesTest, CheckReplyLooksOnlyAtTheBytesGiven) {
    struct Case {
        const char* what;
        Bytes frame;
        int expected;
    };
    // Results follow one scheme: the function code for a good reply, the exception code turned
    // negative, -1 for a function not in use, and 0 for bytes that are no reply from this address.
    const Case cases[] = {
        {"read reply", WithCrc({0x01, 0x03, 0x02, 0x00, 0x05}), 3},
        {"write acknowledgement", WithCrc({0x01, 0x10, 0x0F, 0xB6, 0x00, 0x03}), 16},
        {"illegal function", WithCrc({0x01, 0x83, 0x01}), -1},
        {"illegal data address", WithCrc({0x01, 0x83, 0x02}), -2},
        {"illegal data value", WithCrc({0x01, 0x90, 0x03}), -3},
        {"slave device failure", WithCrc({0x01, 0x90, 0x04}), -4},
        {"exception to function 4", WithCrc({0x01, 0x84, 0x02}), -1},
        {"another address", WithCrc({0x02, 0x03, 0x02, 0x00, 0x05}), 0},
        {"bad CRC", {0x01, 0x03, 0x02, 0x00, 0x05, 0x00, 0x00}, 0},
        {"two bytes", {0x01, 0x03}, 0},
    };
    for (const Case& c : cases) {
        // The frame lies in a larger buffer whose tail would be a good frame: only the bytes
        // given count.
        Bytes buffer = c.frame;
        // The tail is a good frame of its own, directly behind the one under test. Code that read
        // past the span it was given would compute the CRC over more bytes and change the result.
        const Bytes tail = WithCrc({0x01, 0x03, 0x00});
        buffer.insert(buffer.end(), tail.begin(), tail.end());
        EXPECT_EQ(modbus::CheckReply(std::span(buffer).first(c.frame.size()), 1), c.expected)
            << c.what;
    }
    EXPECT_STREQ(modbus::ExceptionName(modbus::kIllegalDataAddress), "illegal data address");
    // A code without a name of its own falls back to the general word.
    EXPECT_STREQ(modbus::ExceptionName(9), "exception");
}

TEST(CoreFramesTest, TakeReadValuesKeepsToTheReplyAndTheSpaceGiven) {
    struct Case {
        const char* what;
        Bytes reply;
        // lastIndex is where the reply should end, counted from 0, and room the number of values
        // the caller's array can take. The count taken is the smallest that the byte count, the
        // data present and the room allow; -1 means the reply does not fit the request at all.
        int lastIndex;
        int width;
        std::size_t room;
        int taken;
        std::vector<std::uint32_t> values;
    };
    const Bytes three = ReplyOf(1, 2, {1, 0xFFFF, 0x1234});
    Bytes oversizeCount = ReplyOf(1, 2, {8, 9});
    // The count byte is overwritten and the CRC then made again, so the frame is good except that
    // it claims 250 data bytes where it has 4.
    oversizeCount[2] = 250;
    oversizeCount = WithCrc(Bytes(oversizeCount.begin(), oversizeCount.end() - 2));
    // Three 16-bit values make an 11-byte reply ending at index 10. With its last byte missing it
    // ends at 9 and is refused as a whole; in the same way a two-value reply ending at 8 does not
    // pass for three.
    const Case cases[] = {
        {"16-bit, zero-extended", three, 10, 2, 8, 3, {1, 0xFFFF, 0x1234}},
        {"32-bit patterns",
         ReplyOf(1, 4, {0x3F800000, 0xC0200000}),
         12,
         4,
         8,
         2,
         {0x3F800000, 0xC0200000}},
        {"a byte count beyond the data is clipped", oversizeCount, 8, 2, 8, 2, {8, 9}},
        {"no more than there is room for", three, 10, 2, 2, 2, {1, 0xFFFF}},
        {"four data bytes as one 32-bit value", ReplyOf(1, 2, {1, 2}), 8, 4, 8, 1, {0x00010002}},
        {"odd byte count: whole values only",
         WithCrc({0x01, 0x03, 0x07, 0, 1, 0, 2, 0, 3, 0}),
         11,
         2,
         8,
         3,
         {1, 2, 3}},
        {"reply of another length", ReplyOf(1, 2, {5, 10}), 10, 2, 8, -1, {}},
        {"end beyond what arrived", Bytes(three.begin(), three.end() - 1), 10, 2, 8, -1, {}},
        {"too short to be a reply", {0x01, 0x03, 0x00, 0x00}, 3, 2, 8, -1, {}},
    };
    for (const Case& c : cases) {
        // The array starts with a mark in each place, so the loops below can tell values that were
        // written from places that must be left alone, also after a refusal.
        std::vector<std::uint32_t> values(c.room, 0xEEEE);
        EXPECT_EQ(modbus::TakeReadValues(c.reply, c.lastIndex, c.width, values), c.taken) << c.what;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(values[i], c.values[i]) << c.what;
        for (std::size_t i = c.values.size(); i < values.size(); ++i)
            EXPECT_EQ(values[i], 0xEEEEu) << c.what << ": untouched past what was taken";
    }
}

TEST(CoreFramesTest, FramingCodesGiveTheLineAndItsTiming) {
    struct Case {
        int framing;
        bool set;
        platform::Parity parity;
        int stopBits;
        // Bits on the line for one character: start, eight data, parity if there is one, and stop
        // bits. Framing 0 comes to 10 and framings 1 to 3 to 11.
        int bits;
    };
    // Codes 4 and -1 are unknown: the device keeps its own framing, so parity and stop bits are
    // not compared, and the timing reckons with 11 bits.
    for (const Case& c :
         {Case{0, true, platform::Parity::None, 1, 10},
          Case{1, true, platform::Parity::None, 2, 11},
          Case{2, true, platform::Parity::Even, 1, 11}, Case{3, true, platform::Parity::Odd, 1, 11},
          Case{4, false, platform::Parity::None, 1, 11},
          Case{-1, false, platform::Parity::None, 1, 11}}) {
        const platform::SerialSettings s = modbus::SettingsForFraming(c.framing, 38400);
        EXPECT_EQ(s.baud, 38400u);
        EXPECT_EQ(s.setFraming, c.set) << c.framing;
        if (c.set) {
            EXPECT_EQ(s.parity, c.parity) << c.framing;
            EXPECT_EQ(s.stopBits, c.stopBits) << c.framing;
        }
        EXPECT_EQ(modbus::BitsPerChar(c.framing), c.bits) << c.framing;
    }
    EXPECT_EQ(modbus::LineTimeUs(0, 9600, 8), 8334) << "80 bits, rounded up";
    // 13 characters of 11 bits are 143 bits, 1241.3 us at 115200 bit/s. Rounding up keeps a wait
    // from ending before the last bit is through.
    EXPECT_EQ(modbus::LineTimeUs(1, 115200, 13), 1242);
    // With no speed there is no time to compute; 0 is returned and nothing is divided by zero.
    EXPECT_EQ(modbus::LineTimeUs(1, 0, 13), 0);
}

// ---------------------------------------------------------------------------------------------
// The master on a scripted line

class MasterTest : public ::testing::Test {
  protected:
    // The master itself keeps no process-wide state, but NoProcessWideStateIsTouched fills the
    // register image and the link settings, so both are reset on the way in and out.
    MasterTest() { testsupport::ResetLinkState(); }
    ~MasterTest() override { testsupport::ResetLinkState(); }

    void AnswerWith(Bytes reply, std::int64_t delayUs = 10'000) {
        line.onWrite = [this, reply, delayUs](const Bytes&) {
            // Noting the time at the moment of writing lets Timed measure from the request and
            // leave out the silence the master keeps before it.
            sentUs = clock.MonotonicUs();
            line.Arrive(reply, delayUs);
        };
    }
    void AnswerWith(std::function<Bytes(const Bytes&)> answer, std::int64_t delayUs = 10'000) {
        // This form works the reply out from the request, for answers that repeat parts of it,
        // such as an acknowledgement.
        line.onWrite = [this, answer, delayUs](const Bytes& request) {
            sentUs = clock.MonotonicUs();
            line.Arrive(answer(request), delayUs);
        };
    }
    // Microseconds from the request leaving to the end of the exchange, on the virtual clock.
    template <typename Exchange>
    std::int64_t Timed(Exchange exchange) {
        exchange();
        // sentUs is set by the line's handler. An exchange that writes nothing, or a handler that
        // does not note the time, would leave the value of an earlier request here.
        return clock.MonotonicUs() - sentUs;
    }

    platform::VirtualClock clock;
    platform::ScopedClock useClock{clock};
    // The master's port is built on this line, so it has to be declared first: it then exists
    // before the master and is destroyed after it.
    testsupport::FakeLine line;
    modbus::Master master{std::make_unique<testsupport::FakePort>(line), 1,
                          modbus::Timing{1, 9600, 250}};
    std::vector<std::uint32_t> values;
    std::int64_t sentUs = 0;  // when the last request was written
};

TEST_F(MasterTest, TheTransportIsSetToTheLineWhenTakenOver) {
    EXPECT_TRUE(master.IsOpen());
    EXPECT_EQ(line.settings.baud, 9600u);
    EXPECT_EQ(line.settings.stopBits, 2);
    // Building the master opens and configures the port and then empties both directions, in that
    // order, so bytes received before the settings were right are not taken for a reply.
    EXPECT_EQ(line.events,
              (std::vector<std::string>{"open", "configure", "purge-in", "purge-out"}));
}

TEST_F(MasterTest, ReadGivesTheValuesAndSendsTheRequest) {
    AnswerWith(ReplyOf(1, 2, {80, 20, 630, 0xFFFF}));
    const modbus::Outcome outcome = master.ReadBlock(4025, 4, values);
    EXPECT_TRUE(outcome) << modbus::Describe(outcome);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{80, 20, 630, 0xFFFF}));
    ASSERT_EQ(line.written.size(), 1u);
    EXPECT_EQ(line.written[0], WithCrc({0x01, 0x03, 0x0F, 0xB9, 0x00, 0x04}));
    EXPECT_EQ(Bytes(master.LastRequest().begin(), master.LastRequest().end()), line.written[0]);

    AnswerWith(ReplyOf(1, 4, {0x3F800000, 0xC0200000}));
    // From 7500 on a register is four bytes wide, so a read of two expects 8 data bytes. The
    // master works the width out from the start register; the caller gives just the quantity.
    ASSERT_TRUE(master.ReadBlock(7643, 2, values));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{0x3F800000, 0xC0200000})) << "32-bit patterns";
}

TEST_F(MasterTest, TheWaitEndsAsSoonAsTheReplyIsComplete) {
    struct Case {
        const char* what;
        Bytes reply;
        modbus::Result result;
        int exceptionCode;
    };
    const Case cases[] = {
        {"whole reply", ReplyOf(1, 2, {1, 2, 3, 4}), modbus::Result::Ok, 0},
        {"exception reply", WithCrc({0x01, 0x83, 0x02}), modbus::Result::Exception, 2},
        {"illegal function", WithCrc({0x01, 0x83, 0x01}), modbus::Result::Exception, 1},
    };
    for (const Case& c : cases) {
        // All replies land whole after 20 ms, far below the allowance of 250 ms. The exception
        // reply has 5 bytes where 13 were expected, and it still has to end the wait.
        AnswerWith(c.reply, 20'000);
        modbus::Outcome outcome;
        const std::int64_t took = Timed([&] { outcome = master.ReadBlock(4025, 4, values); });
        EXPECT_EQ(outcome.result, c.result) << c.what;
        EXPECT_EQ(outcome.exceptionCode, c.exceptionCode) << c.what;
        EXPECT_GE(took, 20'000) << c.what;
        // The upper limit allows one more look at the queue, less than 1 ms after the reply is
        // complete. A fixed wait, like ReadExchange's, would fail here.
        EXPECT_LT(took, 21'000) << c.what << ": no longer than the next look";
    }
    AnswerWith(WithCrc({0x01, 0x83, 0x02}));
    EXPECT_EQ(modbus::Describe(master.ReadBlock(4025, 4, values)),
              "exception 2 (illegal data address)");
    AnswerWith(WithCrc({0x01, 0x83, 0x06}));
    EXPECT_EQ(modbus::Describe(master.ReadBlock(4025, 4, values)),
              "exception 6 (slave device busy)");
    // values held four numbers after the first case. A failed read must leave it empty, so that
    // old numbers cannot pass for new ones.
    EXPECT_TRUE(values.empty());
}

TEST_F(MasterTest, ASilentLineEndsAtTheAllowancePlusOneCharacter) {
    struct Case {
        int framing;
        std::uint32_t baud;
        std::uint32_t turnaroundMs;
        bool write;
    };
    // The empty reply puts nothing in the queue; the handler is here to note when the request was
    // written.
    AnswerWith(Bytes{});
    for (const Case& c : {Case{1, 9600, 250, false}, Case{0, 115200, 30, false},
                          Case{2, 2400, 250, true}, Case{3, 19200, 0, true}}) {
        ASSERT_TRUE(master.Configure(c.framing, c.baud));
        master.SetTurnaroundMs(c.turnaroundMs);
        const std::vector<std::uint32_t> four = {1, 2, 3, 4};
        // Starting from Ok makes sure that NoAnswer comes from the exchange and not from a default
        // value.
        modbus::Outcome outcome{modbus::Result::Ok, 0, {}};
        const std::int64_t took = Timed([&] {
            outcome = c.write ? master.WriteBlock(4025, four) : master.ReadBlock(4025, 4, values);
        });
        // One character has to have had time to arrive after the device's allowance. At 9600 bit/s
        // with 11 bits that is 1146 us and 250 ms, 251146 us in all; the result must come within
        // the next millisecond. With an allowance of 0 the character's time is still waited.
        const std::int64_t bound = modbus::LineTimeUs(c.framing, c.baud, 1) + c.turnaroundMs * 1000;
        EXPECT_EQ(outcome.result, modbus::Result::NoAnswer) << c.baud;
        EXPECT_EQ(modbus::Describe(outcome), "no answer");
        EXPECT_GE(took, bound) << c.baud;
        EXPECT_LT(took, bound + 1000) << c.baud;
    }
}

// A reply that has begun is waited for whole: at 2400 bit/s the 13 bytes of a four-value reply
// take 59.6 ms, far beyond the first byte's allowance.
TEST_F(MasterTest, AReplyThatHasBegunIsWaitedForWhole) {
    ASSERT_TRUE(master.Configure(1, 2400));
    master.SetTurnaroundMs(30);
    const Bytes reply = ReplyOf(1, 2, {1, 2, 3, 4});
    line.onWrite = [&](const Bytes&) {
        sentUs = clock.MonotonicUs();
        // Byte i comes at 5 ms plus the line time of i + 1 characters, as on a real line. The
        // first is there after about 9.6 ms, inside the 30 ms allowance, and the last after about
        // 64.6 ms, well outside it.
        for (std::size_t i = 0; i < reply.size(); ++i)
            line.Arrive({reply[i]}, 5'000 + modbus::LineTimeUs(1, 2400, i + 1));
    };
    modbus::Outcome outcome;
    const std::int64_t took = Timed([&] { outcome = master.ReadBlock(4025, 4, values); });
    EXPECT_TRUE(outcome) << modbus::Describe(outcome);
    EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_GE(took, 5'000 + modbus::LineTimeUs(1, 2400, reply.size()));

    // Cut short, it is bad once the whole reply's time is over, not before.
    line.onWrite = [&](const Bytes&) {
        sentUs = clock.MonotonicUs();
        // Eleven of the thirteen bytes arrive together. The master cannot know that the rest will
        // not come, so it waits the 30 ms allowance and the 59.6 ms a whole reply takes before it
        // calls the reply bad.
        line.Arrive(Bytes(reply.begin(), reply.end() - 2), 5'000);
    };
    const std::int64_t bad = Timed([&] { outcome = master.ReadBlock(4025, 4, values); });
    EXPECT_EQ(outcome.result, modbus::Result::BadReply);
    EXPECT_GE(bad, 30'000 + modbus::LineTimeUs(1, 2400, reply.size()));
    EXPECT_LT(bad, 31'000 + modbus::LineTimeUs(1, 2400, reply.size()));
}

TEST_F(MasterTest, ConfigureMovesTheTransportToTheNewLine) {
    // These two bytes were received under the old settings and must not be left to stand in front
    // of the first reply on the new line.
    line.Arrive({0x01, 0x02});
    line.events.clear();
    ASSERT_TRUE(master.Configure(3, 57600));
    EXPECT_EQ(line.settings.baud, 57600u);
    EXPECT_EQ(line.settings.parity, platform::Parity::Odd);
    EXPECT_EQ(master.timing().framing, 3);
    EXPECT_EQ(master.timing().baud, 57600u);
    EXPECT_TRUE(line.queue.empty()) << "what the old line left is dropped";
    // The purges follow the change of settings, so bytes that arrived up to that moment are
    // dropped too.
    EXPECT_EQ(line.events, (std::vector<std::string>{"configure", "purge-in", "purge-out"}));
}

TEST_F(MasterTest, OurEchoIsSkipped) {
    line.onWrite = [this](const Bytes& request) {
        line.Arrive(request);
        // The reply follows the echo after 10 ms. The master has to recognise the request it has
        // just sent, drop it and go on waiting, for both kinds of request.
        line.Arrive(request[1] == modbus::kReadHoldingRegisters ? ReplyOf(1, 2, {7, 8})
                                                                : AcknowledgementOf(request),
                    10'000);
    };
    EXPECT_TRUE(master.ReadBlock(4029, 2, values));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{7, 8}));
    const std::vector<std::uint32_t> two = {5, 6};
    EXPECT_TRUE(master.WriteBlock(4029, two));

    // Behind the echo, nothing: a missing display is missing.
    line.onWrite = [this](const Bytes& request) { line.Arrive(request); };
    // An echo alone is NoAnswer and not BadReply: once it is dropped, nothing has been received.
    EXPECT_EQ(master.ReadBlock(4029, 2, values).result, modbus::Result::NoAnswer);
    EXPECT_EQ(master.WriteBlock(4029, two).result, modbus::Result::NoAnswer);
}

TEST_F(MasterTest, AWriteCountsOnlyWithTheDisplaysOwnGoodAcknowledgement) {
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&)> answer;
        modbus::Result result;
    };
    // A write succeeds on one frame alone: the right address, function 16 and a good CRC. The
    // exception is kept apart from BadReply, because there the display did answer and gave a
    // reason.
    const Case cases[] = {
        {"the acknowledgement", AcknowledgementOf, modbus::Result::Ok},
        {"the acknowledgement with a bad CRC",
         [](const Bytes& r) {
             Bytes b = AcknowledgementOf(r);
             b.back() ^= 0xFF;
             return b;
         },
         modbus::Result::BadReply},
        {"another device's acknowledgement",
         [](const Bytes& r) {
             Bytes b(r.begin(), r.begin() + 6);
             b[0] = 9;
             return WithCrc(b);
         },
         modbus::Result::BadReply},
        {"a read reply",
         [](const Bytes&) {
             return ReplyOf(1, 2, {1, 2});
         },
         modbus::Result::BadReply},
        {"an exception",
         [](const Bytes&) {
             return WithCrc({0x01, 0x90, 0x03});
         },
         modbus::Result::Exception},
    };
    const std::vector<std::uint32_t> date = {2026, 1216, 1345};
    for (const Case& c : cases) {
        AnswerWith(c.answer);
        EXPECT_EQ(master.WriteBlock(4022, date).result, c.result) << c.what;
        // The request must be the same in each case; what came back for the one before has no
        // influence on the next frame.
        EXPECT_EQ(line.written.back(), WithCrc({0x01, 0x10, 0x0F, 0xB6, 0x00, 0x03, 0x06, 0x07,
                                                0xEA, 0x04, 0xC0, 0x05, 0x41}))
            << c.what;
    }
}

TEST_F(MasterTest, WritesGoOutAtTheRegistersWidth) {
    AnswerWith(AcknowledgementOf);
    // These are bit patterns, 2.0f and -1.0f. The master sends them as they are, four bytes each,
    // because 7647 lies in the 32-bit area.
    const std::vector<std::uint32_t> floats = {0x40000000, 0xBF800000};
    ASSERT_TRUE(master.WriteBlock(7647, floats));
    const Bytes expected = WithCrc(
        {0x01, 0x10, 0x1D, 0xDF, 0x00, 0x02, 0x08, 0x40, 0x00, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00});
    EXPECT_EQ(line.written.back(), expected);
    EXPECT_EQ(modbus::WriteRequestFrame(1, 7647, floats), expected) << "the dry run's frame";

    // A 16-bit register takes the low half, 0xBEEF; the upper 0x1234 is dropped without an error.
    const std::vector<std::uint32_t> word = {0x1234BEEF};
    ASSERT_TRUE(master.WriteBlock(4300, word));
    EXPECT_EQ(line.written.back(), WithCrc({0x01, 0x10, 0x10, 0xCC, 0x00, 0x01, 0x02, 0xBE, 0xEF}));
}

TEST_F(MasterTest, AWriteThatWouldCarryOtherValuesIsNotSent) {
    AnswerWith(AcknowledgementOf);
    // One more than the 145 two-byte values a frame can hold. The frame builder would cut the
    // block; the master refuses it, so a write is either sent with all its values or not sent.
    const std::vector<std::uint32_t> tooMany(146, 1);
    const std::vector<std::uint32_t> four = {1, 2, 3, 4};
    EXPECT_EQ(master.WriteBlock(4300, tooMany).result, modbus::Result::BadReply);
    // Registers 4038 to 4041 are asked for and the area ends at 4039. ModbusLink fills such places
    // with zeros; here the request is not built.
    EXPECT_EQ(master.WriteBlock(4038, four).result, modbus::Result::BadReply)
        << "runs past the end of its area";
    EXPECT_EQ(master.WriteBlock(4100, four).result, modbus::Result::BadReply) << "no such register";
    EXPECT_TRUE(line.written.empty());
    // LastRequest stays empty as well, so it does not show a frame that was not put on the line.
    EXPECT_TRUE(master.LastRequest().empty());
}

TEST_F(MasterTest, ReadRepliesThatDoNotCarryTheBlockAreBad) {
    struct Case {
        const char* what;
        Bytes reply;
        modbus::Result result;
    };
    Bytes shortCount = ReplyOf(1, 2, {1, 2, 3, 4});
    // The frame keeps its 13 bytes and gets a valid CRC again, but its count speaks of three
    // values where four were asked for. Length and CRC both pass, so the count itself has to be
    // compared.
    shortCount[2] = 6;
    shortCount = WithCrc(Bytes(shortCount.begin(), shortCount.end() - 2));
    Bytes corrupted = ReplyOf(1, 2, {1, 2, 3, 4});
    corrupted[4] ^= 0x40;
    // The answer to a write is padded with five zeros to 13 bytes, the length of the expected read
    // reply, so that its function code and not its length has to give it away.
    const Case cases[] = {
        {"reply of another length", ReplyOf(1, 2, {1, 2, 3}), modbus::Result::BadReply},
        {"byte count short of the block", shortCount, modbus::Result::BadReply},
        {"corrupted byte", corrupted, modbus::Result::BadReply},
        {"another address", ReplyOf(2, 2, {1, 2, 3, 4}), modbus::Result::BadReply},
        {"the answer to a write", WithCrc({0x01, 0x10, 0x0F, 0xB9, 0x00, 0x04, 0, 0, 0, 0, 0}),
         modbus::Result::BadReply},
    };
    for (const Case& c : cases) {
        AnswerWith(c.reply);
        EXPECT_EQ(master.ReadBlock(4025, 4, values).result, c.result) << c.what;
        EXPECT_TRUE(values.empty()) << c.what;
    }
}

TEST_F(MasterTest, AStaleReplyIsNotTakenForTheAnswer) {
    // This would be a perfect reply to the read below, but it is there before the request. The
    // purge just before sending removes it, and the exchange ends with NoAnswer.
    line.Arrive(ReplyOf(1, 2, {9, 9, 9, 9}));
    EXPECT_EQ(master.ReadBlock(4025, 4, values).result, modbus::Result::NoAnswer);
    EXPECT_EQ(line.events.at(line.events.size() - 5), "purge-in");
}

// What a real line puts in front of the reply: a late answer to an earlier request, another
// device's frame, noise. The reply behind it is found; without it, nothing in front is taken
// for the answer (a stale exception least of all).
TEST_F(MasterTest, TheAnswerIsFoundBehindWhatBelongsToOtherRequests) {
    struct Case {
        const char* what;
        Bytes before;
    };
    // The exceptions carry 0x90, which belongs to function 16, or address 2, so neither answers a
    // read sent to device 1. The last case starts as the true reply does, with 01 03 08, and the
    // search must not settle on that start.
    const Case cases[] = {
        {"a late exception to a write", WithCrc({0x01, 0x90, 0x04})},
        {"a late exception to a read of another device", WithCrc({0x02, 0x83, 0x02})},
        {"the reply to a read of another size", ReplyOf(1, 2, {9, 9})},
        {"another device's reply of the same size", ReplyOf(2, 2, {9, 9, 9, 9})},
        {"the acknowledgement of a write", WithCrc({0x01, 0x10, 0x0F, 0xB9, 0x00, 0x04})},
        {"noise", {0x00, 0xFF, 0x55}},
        {"noise that starts like the reply", {0x01, 0x03, 0x08, 0x00}},
    };
    const Bytes reply = ReplyOf(1, 2, {80, 20, 630, 2200});
    for (const Case& c : cases) {
        // The foreign bytes come at 8 ms and the reply at 30 ms, inside the allowance of 250 ms.
        // Finding something unusable must not end the wait early.
        line.onWrite = [&](const Bytes&) {
            line.Arrive(c.before, 8'000);
            line.Arrive(reply, 30'000);
        };
        const modbus::Outcome outcome = master.ReadBlock(4025, 4, values);
        EXPECT_TRUE(outcome) << c.what << ": " << modbus::Describe(outcome);
        EXPECT_EQ(values, (std::vector<std::uint32_t>{80, 20, 630, 2200})) << c.what;

        // Now the foreign bytes come alone. The result is BadReply, since something was received,
        // and an exception meant for another request must not be reported as this one's.
        line.onWrite = [&](const Bytes&) { line.Arrive(c.before, 8'000); };
        EXPECT_EQ(master.ReadBlock(4025, 4, values).result, modbus::Result::BadReply) << c.what;
    }
    // The exception to this very request counts, behind noise too.
    line.onWrite = [&](const Bytes&) { line.Arrive(Bytes{0x00, 0xFF, 0x01, 0x83}, 8'000);
                                       // The noise ends in 01 83, which is also how the exception
                                       // begins. Trying the first 01 83 gives a wrong CRC, so the
                                       // search has to move on byte by byte to the second.
                                       line.Arrive(WithCrc({0x01, 0x83, 0x02}), 9'000); };
    EXPECT_EQ(modbus::Describe(master.ReadBlock(4025, 4, values)),
              "exception 2 (illegal data address)");
    // An acknowledgement of another write is not this write's.
    const std::vector<std::uint32_t> two = {1, 2};
    line.onWrite = [&](const Bytes&) {
        // The frame acknowledges four registers from 4025 (0x0FB9), while two from 4029 were
        // written. Start and quantity are compared too, not just address and function.
        line.Arrive(WithCrc({0x01, 0x10, 0x0F, 0xB9, 0x00, 0x04}), 8'000);
    };
    EXPECT_EQ(master.WriteBlock(4029, two).result, modbus::Result::BadReply);
}

TEST_F(MasterTest, TheLineIsLeftSilentForAFramesEndBeforeTheNextRequest) {
    struct Case {
        int framing;
        std::uint32_t baud;
        std::int64_t silenceUs;
    };
    // 3.5 characters of 11 bits at 9600 and 2400 bit/s (of 10 at 2400 8n1); 1.75 ms above
    // 19200 bit/s.
    const Case cases[] = {{1, 9600, 4011}, {1, 2400, 16042}, {0, 2400, 14584}, {3, 115200, 1750},
                          {0, 19200, 1823}};
    for (const Case& c : cases) {
        // Rounded up again: 38.5 bits at 9600 are 4010.4 us, so 4011. At exactly 19200 the 3.5
        // characters still apply (35 bits, 1823 us); the fixed 1750 us starts above that speed.
        EXPECT_EQ(modbus::FrameSilenceUs(c.framing, c.baud), c.silenceUs) << c.baud;
        ASSERT_TRUE(master.Configure(c.framing, c.baud));
        std::vector<std::int64_t> writes;
        line.onWrite = [&](const Bytes& request) {
            writes.push_back(clock.MonotonicUs());
            const Bytes reply = request[1] == modbus::kReadHoldingRegisters
                                    ? ReplyOf(1, 2, {1, 2})
                                    : AcknowledgementOf(request);
            line.Arrive(reply, 5'000);
        };
        const std::vector<std::uint32_t> two = {1, 2};
        ASSERT_TRUE(master.ReadBlock(4029, 2, values));
        ASSERT_TRUE(master.WriteBlock(4029, two));
        // The reply is handed over in one piece 5 ms after the write, so that moment is its end,
        // and the silence is counted from there and not from the request.
        const std::int64_t firstReplyEnds = writes.at(0) + 5'000;
        EXPECT_GE(writes.at(1) - firstReplyEnds, c.silenceUs) << c.baud;
        // The 2 ms on top leave room for the steps in which the queue is looked at, and still
        // catch a master that waits much longer than it has to.
        EXPECT_LT(writes.at(1) - firstReplyEnds, c.silenceUs + 2'000) << c.baud;
        ASSERT_TRUE(master.ReadBlock(4029, 2, values));
        EXPECT_GE(writes.at(2) - (writes.at(1) + 5'000), c.silenceUs) << c.baud;
    }

    // Bytes that go on arriving after a wait gave up keep the line busy.
    ASSERT_TRUE(master.Configure(1, 9600));
    master.SetTurnaroundMs(20);
    // A single byte makes the exchange end as BadReply, after a wait kept short by the 20 ms
    // allowance.
    line.onWrite = [&](const Bytes&) { line.Arrive({0x01}, 1'000); };
    EXPECT_EQ(master.ReadBlock(4029, 2, values).result, modbus::Result::BadReply);
    line.Arrive({0x03}, 500);
    // Worked out before the clock moves on. After the advance of 2 ms the late byte is 1.5 ms old,
    // less than the 4011 us of silence, so the next request still has to be held back, counted
    // from that byte and not from the end of the last exchange.
    const std::int64_t lateArrives = clock.MonotonicUs() + 500;
    clock.AdvanceUs(2'000);
    AnswerWith(ReplyOf(1, 2, {7, 7}));
    ASSERT_TRUE(master.ReadBlock(4029, 2, values));
    EXPECT_GE(sentUs - lateArrives, 4011);
}

TEST_F(MasterTest, ABroadcastWriteWaitsForNoReply) {
    // Address 0 speaks to all devices on the line and none of them answers, so the write is
    // complete once the frame is out: success, with no time passed after sending.
    master.SetAddress(0);
    line.onWrite = [&](const Bytes&) { sentUs = clock.MonotonicUs(); };
    const std::vector<std::uint32_t> brightness = {80, 20};
    modbus::Outcome outcome;
    const std::int64_t took = Timed([&] { outcome = master.WriteBlock(4025, brightness); });
    EXPECT_TRUE(outcome);
    EXPECT_EQ(took, 0);
    EXPECT_EQ(line.written.back(),
              WithCrc({0x00, 0x10, 0x0F, 0xB9, 0x00, 0x02, 0x04, 0x00, 0x50, 0x00, 0x14}));
    // The next request still leaves the line a frame's silence after it.
    master.SetAddress(1);
    AnswerWith(ReplyOf(1, 2, {80, 20}));
    ASSERT_TRUE(master.ReadBlock(4025, 2, values));
    // The silence is kept after the master's own frame as well. Without it the read would follow
    // the broadcast at once, and the devices could take both for one frame.
    EXPECT_GE(sentUs, 4011);
}

TEST_F(MasterTest, TheAddressIsTheMastersOwn) {
    master.SetAddress(17);
    AnswerWith(ReplyOf(17, 2, {1, 2}));
    EXPECT_TRUE(master.ReadBlock(4029, 2, values));
    EXPECT_EQ(line.written.back().at(0), 17);
    // The reply is good in itself but comes from address 1, while the master now speaks to 17.
    AnswerWith(ReplyOf(1, 2, {1, 2}));
    EXPECT_EQ(master.ReadBlock(4029, 2, values).result, modbus::Result::BadReply);
}

TEST_F(MasterTest, NoProcessWideStateIsTouched) {
    // The marks differ from what is read and written below (80 and 1 for register 4025), so a
    // master that used the shared image would change them or send them.
    registerImage.Slot(4025) = 11;
    registerImage.Slot(4300) = 12;
    registerImage.SetFloat(7647, 3.0f);
    linkSettings.deviceAddress = 42;
    linkSettings.framing = 3;
    const RegisterImage image = registerImage;
    const LinkSettings settings = linkSettings;

    AnswerWith(ReplyOf(1, 2, {80, 20, 630, 2200}));
    ASSERT_TRUE(master.ReadBlock(4025, 4, values));
    AnswerWith(AcknowledgementOf);
    const std::vector<std::uint32_t> four = {1, 2, 3, 4};
    ASSERT_TRUE(master.WriteBlock(4025, four));
    ASSERT_TRUE(master.Configure(0, 115200));

    EXPECT_EQ(registerImage.area4000, image.area4000);
    EXPECT_EQ(registerImage.area4300, image.area4300);
    EXPECT_EQ(registerImage.area7500, image.area7500);
    EXPECT_EQ(linkSettings.deviceAddress, settings.deviceAddress);
    EXPECT_EQ(linkSettings.framing, settings.framing);
    EXPECT_EQ(linkSettings.baudIndex, settings.baudIndex);
    EXPECT_EQ(linkSettings.isOpen, 0);
    // The master owns its own transport. The process-wide link must still be closed after a read,
    // a write and a change of settings.
    EXPECT_FALSE(modbusLink().portOpen());
    EXPECT_EQ(line.written.at(0).at(0), 1) << "the master's address, not the link settings'";
}

// A request that did not leave the PC is no answer and no success, a broadcast included: it
// says why it did not leave.
TEST_F(MasterTest, ARequestThatDidNotLeaveIsNotSent) {
    const std::vector<std::uint32_t> one = {80};
    struct Case {
        const char* what;
        // fault sets the line up to fail; it runs after the line has been put back in order. said
        // is the whole text for the user, with the port's own reason in place of the general one
        // where the port gives it.
        std::function<void()> fault;
        int address;
        const char* said;
    };
    const Case cases[] = {
        {"a port that takes nothing", [&] { line.vanished = true; }, 1,
         "not sent: the port did not take the frame"},
        {"a gateway that cannot connect again",
         [&] {
             line.vanished = true;
             line.writeFailure = "cannot connect to 192.0.2.7 port 4001: connection refused";
         },
         1, "not sent: cannot connect to 192.0.2.7 port 4001: connection refused"},
        {"a device that stopped taking bytes", [&] { line.stuck = true; }, 1,
         "not sent: the frame did not leave the port in time"},
        {"a broadcast that did not leave", [&] { line.vanished = true; }, 0,
         "not sent: the port did not take the frame"},
    };
    for (const Case& c : cases) {
        // The faults stay set on the line until they are taken back, so one case would otherwise
        // decide the result of the next.
        line.vanished = line.stuck = false;
        line.writeFailure.clear();
        c.fault();
        master.SetAddress(c.address);
        const modbus::Outcome outcome = master.WriteBlock(4025, one);
        // The broadcast matters most here: as no reply is waited for, a failed write is the one
        // sign that it did not go out, and it must not end as the usual success.
        EXPECT_EQ(outcome.result, modbus::Result::NotSent) << c.what;
        EXPECT_EQ(modbus::Describe(outcome), c.said) << c.what;
    }
}

// Through a gateway a reply may stall between its bytes (a TCP retransmission): once it has
// begun it is waited for until nothing has come for a second (or the allowance, if longer).
TEST_F(MasterTest, AReplyStallingInAGatewayIsWaitedForUntilItFallsQuiet) {
    line.gateway = true;
    const Bytes reply = ReplyOf(1, 2, {1, 2, 3, 4});
    const auto split = [&](std::int64_t gapUs) {
        // gapUs is copied because the handler runs after split has returned, when its parameter is
        // gone. The reply is held by reference, since it lives as long as the test.
        line.onWrite = [&, gapUs](const Bytes&) {
            sentUs = clock.MonotonicUs();
            line.Arrive(Bytes(reply.begin(), reply.begin() + 5), 10'000);
            line.Arrive(Bytes(reply.begin() + 5, reply.end()), 10'000 + gapUs);
        };
    };
    // Both gaps are as long as the 250 ms allowance or longer, and shorter than a second. On a
    // direct line at 9600 bit/s the 13 bytes need about 15 ms and the master would have given up
    // before the rest came.
    for (const std::int64_t gapUs : {250'000, 900'000}) {
        split(gapUs);
        modbus::Outcome outcome;
        const std::int64_t took = Timed([&] { outcome = master.ReadBlock(4025, 4, values); });
        EXPECT_TRUE(outcome) << gapUs << ": " << modbus::Describe(outcome);
        EXPECT_LT(took, 10'000 + gapUs + 2'000) << "it ends with the reply";
    }
    // Cut short, it is judged once a second has passed since its last byte.
    line.onWrite = [&](const Bytes&) {
        sentUs = clock.MonotonicUs();
        line.Arrive(Bytes(reply.begin(), reply.begin() + 5), 10'000);
    };
    modbus::Outcome outcome;
    std::int64_t took = Timed([&] { outcome = master.ReadBlock(4025, 4, values); });
    EXPECT_EQ(outcome.result, modbus::Result::BadReply);
    // The last byte came at 10 ms, so a second of quiet ends at 1010 ms; the 2 ms above that are
    // for the next look.
    EXPECT_GE(took, 1'010'000);
    EXPECT_LT(took, 1'012'000);
    // A Modbus TCP gateway holds a reply back until it is whole: its header counts as begun.
    line.onWrite = [&](const Bytes&) {
        sentUs = clock.MonotonicUs();
        // Something was heard 20 ms after the request though no byte has been handed over. Without
        // that sign the 250 ms allowance would run out long before the reply at 600 ms; with it,
        // the second of quiet runs from 20 ms.
        line.lastHeardUs = sentUs + 20'000;
        line.Arrive(reply, 600'000);
    };
    took = Timed([&] { outcome = master.ReadBlock(4025, 4, values); });
    EXPECT_TRUE(outcome) << modbus::Describe(outcome);
    // What a gateway threw away is named when nothing better came.
    line.onWrite = [&](const Bytes&) {
        sentUs = clock.MonotonicUs();
        line.lastHeardUs = sentUs + 20'000;
        // No byte reaches the master, yet the result is a bad reply with the gateway's reason: an
        // answer did come and was turned down on the way.
        line.fault = "reply with transaction id 8, not 7";
    };
    outcome = master.ReadBlock(4025, 4, values);
    EXPECT_EQ(modbus::Describe(outcome), "bad reply: reply with transaction id 8, not 7");
    // Both have to be taken back, or the next exchange would still look like a reply that had
    // begun and could not show plain silence.
    line.fault.clear();
    line.lastHeardUs = 0;
    // Silence is still silence at the allowance.
    line.onWrite = [&](const Bytes&) { sentUs = clock.MonotonicUs(); };
    took = Timed([&] { outcome = master.ReadBlock(4025, 4, values); });
    EXPECT_EQ(outcome.result, modbus::Result::NoAnswer);
    EXPECT_LT(took, 500'000);
}

// A gateway that closes the connection after each reply: the request that met the close goes
// once more on a new connection, and no retry is spent on it.
TEST_F(MasterTest, ARequestWhoseConnectionClosedUnansweredIsSentOnceMore) {
    line.gateway = true;
    const Bytes reply = ReplyOf(1, 2, {80, 20});
    int writes = 0;
    line.onWrite = [&](const Bytes&) {
        if (++writes == 1) {
            // The close comes after the frame was accepted, so the write itself looks like a
            // success and the loss shows only while waiting.
            line.lost = true;  // closed just after the request went
            return;
        }
        line.Arrive(reply, 10'000);
    };
    EXPECT_TRUE(master.ReadBlock(4025, 2, values));
    EXPECT_EQ(writes, 2);
    // The second attempt repeats the frame byte for byte.
    EXPECT_EQ(line.written[0], line.written[1]);

    // Closed every time: once more, then it is said what happened.
    writes = 0;
    line.onWrite = [&](const Bytes&) {
        ++writes;
        line.lost = true;
    };
    modbus::Outcome outcome = master.ReadBlock(4025, 2, values);
    // One resend is the limit. A gateway that closes each time would otherwise keep the master
    // sending without end.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(modbus::Describe(outcome),
              "no answer: the gateway closed the connection before answering");

    // Not when the reply had begun, nor when the caller said not to.
    writes = 0;
    line.onWrite = [&](const Bytes&) {
        ++writes;
        // Three bytes of the reply arrive before the close. The device has then had the request
        // and acted on it, so it is not sent a second time and the cut is reported instead.
        line.Arrive(Bytes(reply.begin(), reply.begin() + 3));
        line.lost = true;
    };
    outcome = master.ReadBlock(4025, 2, values);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(modbus::Describe(outcome), "bad reply: the connection dropped during the reply");
    writes = 0;
    line.onWrite = [&](const Bytes&) {
        ++writes;
        line.lost = true;
    };
    // For a request that must not reach the device twice the caller can turn the resend off: the
    // close may come after the device has already carried the write out, and the master cannot
    // tell.
    master.SetResendOnClose(false);
    const std::vector<std::uint32_t> serial = {1, 1, 2};
    EXPECT_EQ(master.WriteBlock(4000, serial).result, modbus::Result::NoAnswer);
    EXPECT_EQ(writes, 1);
}

TEST(MasterWithoutTransportTest, EveryExchangeIsPortNotOpen) {
    modbus::Master master(nullptr, 1);
    // The old value 5 must be gone after the read, as with other failures: values is emptied even
    // if there is no port to read from.
    std::vector<std::uint32_t> values = {5};
    const std::vector<std::uint32_t> one = {1};
    EXPECT_FALSE(master.IsOpen());
    EXPECT_EQ(master.ReadBlock(4025, 1, values).result, modbus::Result::PortNotOpen);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(master.WriteBlock(4025, one).result, modbus::Result::PortNotOpen);
    EXPECT_EQ(modbus::Describe(master.WriteBlock(4025, one)), "port not open");
    // With no transport there is nothing to set up, so new line settings are refused too.
    EXPECT_FALSE(master.Configure(1, 9600));
}

}  // namespace
