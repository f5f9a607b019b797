// The simulated display's answers, frame by frame, without any line in between.
#include <gtest/gtest.h>

#include <bit>
#include <ctime>
#include <vector>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "sim/Display.h"
#include "support/Frames.h"

using namespace device;

namespace {

using testsupport::Bytes;
using testsupport::WithCrc;

// High byte first, as the frame carries its 16-bit fields: 4025 becomes 0x0F, 0xB9. The casts drop
// whatever lies above 16 bits, so a 32-bit value needs two calls.
void PutWord(Bytes& f, int v) {
    f.push_back(static_cast<std::uint8_t>(v >> 8));
    f.push_back(static_cast<std::uint8_t>(v));
}

// A function 3 request. The count goes in unchecked, which lets the exception test ask for 0 or
// 126 registers and still send a frame with a valid CRC.
Bytes Read(int first, int count, std::uint8_t address = 1) {
    Bytes f = {address, 3};
    PutWord(f, first);
    PutWord(f, count);
    return WithCrc(f);
}

// A function 16 request; values are 16 or 32 bits wide as the register number says.
Bytes Write(int first, const std::vector<std::uint32_t>& values, std::uint8_t address = 1) {
    // The register number alone decides the width. The quantity field counts values while the byte
    // count follows the width, so two values at 7643 give a quantity of 2 and a byte count of 8.
    const bool wide = first >= kArea7500First;
    Bytes f = {address, 16};
    PutWord(f, first);
    PutWord(f, static_cast<int>(values.size()));
    // The byte count has a single byte to fit in: 63 wide values make 252, and 64 would wrap to 0.
    f.push_back(static_cast<std::uint8_t>(values.size() * (wide ? 4 : 2)));
    for (std::uint32_t v : values) {
        // The upper half of a wide value goes out first. A narrow one sends its low 16 bits and
        // loses the rest.
        if (wide) PutWord(f, static_cast<int>(v >> 16));
        PutWord(f, static_cast<int>(v & 0xFFFF));
    }
    return WithCrc(f);
}

// The bits of the float, not its rounded value: F(1.0f) is 0x3F800000. Comparing bits also tells
// -0.0 from 0.0, which a float comparison would not.
std::uint32_t F(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// Each test gets a display in factory state under a clock that moves on request. Tests send a
// frame with Ask and compare the answer, or the state it left behind, with what Registers reads
// from the display directly.
class DisplayTest : public ::testing::Test {
  protected:
    // The display's own line unless a test says otherwise.
    Bytes Ask(const Bytes& request) { return Ask(request, display.Line()); }
    // Hands over a complete frame in one call and keeps the values of the answer's bytes without
    // their times. A silent display gives an empty result. Tests that check timing call Receive
    // themselves.
    Bytes Ask(const Bytes& request, const sim::MasterLine& line) {
        Bytes out;
        for (const sim::TimedByte& b : display.Receive(request, line).bytes) out.push_back(b.value);
        return out;
    }
    // Goes past the protocol, so an expected reply built from it is independent of the display's
    // own framing of replies.
    std::vector<std::uint32_t> Registers(int first, int count) const {
        std::vector<std::uint32_t> values;
        for (int r = first; r < first + count; ++r) values.push_back(display.Register(r));
        return values;
    }
    // A snapshot of 40 + 60 + 200 registers, taken before and after a request to prove that
    // nothing changed. It includes the measured values, which move with time, so two snapshots
    // match only while the clock stands still.
    std::vector<std::uint32_t> AllRegisters() const {
        std::vector<std::uint32_t> all = Registers(4000, 40);
        for (int first : {4300, 7500}) {
            const auto more = Registers(first, first == 4300 ? 60 : 200);
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }

    // Time stands still unless a test moves it.
    platform::VirtualClock clock;
    // Declared between the clock and the display on purpose: members are built in this order, so
    // the virtual clock is in force before the display is constructed, and it outlives the display
    // on the way down.
    platform::ScopedClock useClock{clock};
    sim::Display display;
};

TEST_F(DisplayTest, FactoryState) {
    EXPECT_EQ(display.Address(), 1);
    EXPECT_EQ(display.FramingCode(), 1);
    EXPECT_EQ(display.SpeedCode(), 2);
    EXPECT_EQ(display.Baud(), 9600u);
    // The clock shows the host's local time.
    const std::time_t now = std::chrono::system_clock::to_time_t(clock.WallNow());
    const std::tm local = platform::LocalCalendarTime(now);
    // Date and time are packed in decimal: 5 March, 14:07 reads as 305 and 1407. The additions are
    // needed because tm_year counts from 1900 and tm_mon from 0.
    EXPECT_EQ(Registers(4022, 3),
              (std::vector<std::uint32_t>{
                  static_cast<std::uint32_t>(local.tm_year + 1900),
                  static_cast<std::uint32_t>((local.tm_mon + 1) * 100 + local.tm_mday),
                  static_cast<std::uint32_t>(local.tm_hour * 100 + local.tm_min)}));
    // Line I: four digits of 7500, alarm on; brightness 80/20 from 06:30 and 22:00.
    EXPECT_EQ(Registers(4006, 4), (std::vector<std::uint32_t>{4, 1, 0, 1}));
    EXPECT_EQ(Registers(4025, 4), (std::vector<std::uint32_t>{80, 20, 630, 2200}));
    EXPECT_EQ(Registers(7643, 2), (std::vector<std::uint32_t>{F(1.0f), F(0.0f)}));
    EXPECT_EQ(display.Register(4300), 2u);
    EXPECT_EQ(display.Register(4306), 3u);
    EXPECT_EQ(display.Register(4312), 0u);
    // Measured values move.
    const auto before = Registers(7500, 110);
    // Without this step both readings would fall on the same instant and be equal. After three
    // seconds each register from 7500 to 7609 has to differ.
    clock.AdvanceUs(3'000'000);
    const auto after = Registers(7500, 110);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NE(before[i], after[i]) << 7500 + i;
}

TEST_F(DisplayTest, ReadsEveryBlockOfTheMap) {
    for (const RegisterBlock& b :
         {blocks::kDeviceSerial, blocks::kMasterLine, blocks::kDisplayLines, blocks::kClock,
          blocks::kBrightness, blocks::kStatus, blocks::kSlaveDevices, blocks::kAlarmValues,
          blocks::kCoefficients}) {
        // The reply's byte count depends on the width: a block of two registers announces 4 bytes
        // below 7500 and 8 from there on.
        const int width = b.start >= 7500 ? 4 : 2;
        Bytes expected = {1, 3, static_cast<std::uint8_t>(b.count * width)};
        for (std::uint32_t v : Registers(b.start, b.count)) {
            if (width == 4) PutWord(expected, static_cast<int>(v >> 16));
            PutWord(expected, static_cast<int>(v & 0xFFFF));
        }
        EXPECT_EQ(Ask(Read(b.start, b.count)), WithCrc(expected)) << b.start;
    }
}

TEST_F(DisplayTest, WritesEveryBlockOfTheMap) {
    std::vector<std::uint32_t> lines = {20, 6, 149, 1, 0, 0, 0, 0, 1, 2, 3, 0, 20, 3, 100, 1};
    std::vector<std::uint32_t> slaves(60, 0);
    for (int k = 0; k < 10; ++k) {  // every record polled, with the highest values allowed
        const std::vector<std::uint32_t> record = {247, 65535, 10, 6, 60, 1};
        // Ten records of six registers lie end to end, so record 3 fills 4318 to 4323.
        std::copy(record.begin(), record.end(), slaves.begin() + 6 * k);
    }
    const struct {
        RegisterBlock block;
        std::vector<std::uint32_t> values;
    } cases[] = {
        {blocks::kDeviceSerial, {1, 1, 2}},  // the same line: a change is a test of its own
        {blocks::kMasterLine, {60, 3, 9}},
        {blocks::kDisplayLines, lines},
        {blocks::kClock, {2031, 1130, 2359}},
        {blocks::kBrightness, {100, 0, 745, 2359}},
        {blocks::kSlaveDevices, slaves},
        {blocks::kAlarmValues,
         {F(0.1f), F(-2e3f), F(1.5f), F(100), F(0), F(-0.0f), F(3e38f), F(7)}},
        {blocks::kCoefficients, {F(6.25f), F(-25), F(0), F(0), F(1), F(0)}},
    };
    // The cases run one after another on the same display, so none may move it from address 1 or
    // its line, or the later writes would go unanswered.
    for (const auto& c : cases) {
        Bytes ack = {1, 16};
        PutWord(ack, c.block.start);
        PutWord(ack, c.block.count);
        // The acknowledgement repeats the first register and the quantity but not the values, so
        // the registers are read back separately. The clock block reads back exactly because no
        // time passes in between.
        EXPECT_EQ(Ask(Write(c.block.start, c.values)), WithCrc(ack)) << c.block.start;
        EXPECT_EQ(Registers(c.block.start, c.block.count), c.values) << c.block.start;
    }
}

TEST_F(DisplayTest, ThirtyTwoBitRegistersTravelAsFourBytesEach) {
    // These registers hold measured values that the display moves by itself; with that stopped,
    // the two patterns set next are what the read must return.
    display.SetMeasurementsRunning(false);
    display.SetRegister(7500, 0x11223344);
    display.SetRegister(7501, 0xA1B2C3D4);
    // A quantity of 2 means two four-byte values.
    EXPECT_EQ(Ask(Read(7500, 2)),
              WithCrc({1, 3, 8, 0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0xD4}));

    // Spelled out byte by byte rather than through Write, so the layout is checked without relying
    // on the helper: 0x1E12 is 7698, the quantity is 2 and the byte count 8. These are the last
    // two registers of the area.
    Bytes write = WithCrc({1, 16, 0x1E, 0x12, 0, 2, 8, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 1});
    EXPECT_EQ(Ask(write), WithCrc({1, 16, 0x1E, 0x12, 0, 2}));  // 7698 x2
    EXPECT_EQ(Registers(7698, 2), (std::vector<std::uint32_t>{0xDEADBEEF, 1}));
}

TEST_F(DisplayTest, ExceptionRepliesChangeNothing) {
    Bytes shortCount = Write(4025, {50, 50});
    // Index 6 follows address, function, first register and quantity. Two narrow values need 4
    // bytes there.
    shortCount[6] = 3;  // byte count not 2 x quantity
    // The old CRC is cut off and a new one computed. With a stale CRC the display would stay
    // silent and the byte count would not be tested at all.
    shortCount = WithCrc(Bytes(shortCount.begin(), shortCount.end() - 2));
    Bytes function4 = Read(4025, 4);
    function4[1] = 4;
    function4 = WithCrc(Bytes(function4.begin(), function4.end() - 2));

    // Code 1 refuses the function, 2 the register range, 3 a count or a value. Reading 126
    // registers from 4300 also runs past 4359, yet the answer is 3: the count is judged before the
    // range. Several values sit one beyond a limit that WritesEveryBlockOfTheMap has accepted,
    // such as 150 after 149 and 61 after 60.
    const struct {
        const char* what;
        Bytes request;
        std::uint8_t code;
    } cases[] = {
        {"function 4", function4, 1},
        {"function 6", WithCrc({1, 6, 0x0F, 0xB9, 0, 50}), 1},
        {"below the map", Read(3999, 1), 2},
        {"between areas", Read(4040, 1), 2},
        {"past the end of 4000..4039", Read(4035, 10), 2},
        {"across two areas", Read(4299, 2), 2},
        {"past the end of 7500..7699", Read(7690, 11), 2},
        {"write past an end", Write(4358, {0, 0, 0}), 2},
        {"read of 0", Read(4025, 0), 3},
        {"write of 0", WithCrc({1, 16, 0x0F, 0xB9, 0, 0, 0}), 3},
        {"byte count", shortCount, 3},
        {"more than a frame holds", Read(4300, 126), 3},
        {"address 0", Write(4000, {0}), 3},
        {"address 248", Write(4000, {248, 1, 2}), 3},
        {"framing code 4", Write(4001, {4}), 3},
        {"speed code 10", Write(4002, {10}), 3},
        {"master line time-out 61", Write(4003, {61, 1, 2}), 3},
        {"line I off", Write(4006, {0}), 3},
        {"format 7", Write(4011, {7}), 3},
        {"register 7650", Write(4012, {150}), 3},
        {"month 13", Write(4022, {2026, 1301, 1200}), 3},
        {"30 February", Write(4023, {230}), 3},
        {"minute 60", Write(4024, {1260}), 3},
        {"hour 24", Write(4024, {2400}), 3},
        {"brightness 101", Write(4025, {101, 20, 630, 2200}), 3},
        {"day start 25:00", Write(4027, {2500}), 3},
        {"slave address 248", Write(4300, {248}), 3},
        {"polled slave reading 0 registers", Write(4300, {5, 0, 0, 0, 1, 0}), 3},
        {"alarm value not a number", Write(7610, {0x7FC00000}), 3},
    };
    for (const auto& c : cases) {
        const auto before = AllRegisters();
        const Bytes reply = Ask(c.request);
        // Address, function, code and two CRC bytes.
        ASSERT_EQ(reply.size(), 5u) << c.what;
        // A refusal returns the function with its top bit set: 3 becomes 0x83 and 16 becomes 0x90.
        EXPECT_EQ(reply, WithCrc({1, static_cast<std::uint8_t>(c.request[1] | 0x80), c.code}))
            << c.what;
        // A write with one bad value must not be applied in part: brightness 101 is refused
        // together with the three valid values that follow it.
        EXPECT_EQ(AllRegisters(), before) << c.what;
    }
}

TEST_F(DisplayTest, SilentForBadCrcOtherAddressOrOtherLine) {
    Bytes badCrc = Write(4025, {50, 50, 700, 2100});
    // Flipping one bit of the last byte spoils the CRC and leaves the rest of the request valid.
    badCrc.back() ^= 1;
    sim::MasterLine parity = display.Line();
    parity.parity = platform::Parity::Even;
    // Even parity with one stop bit makes a character of 11 bits, as long as the display's own
    // 8n2, so this master differs in format and not in pace.
    parity.stopBits = 1;
    sim::MasterLine oneStop = display.Line();
    oneStop.stopBits = 1;
    sim::MasterLine speed = display.Line();
    speed.baud = 19200;
    const struct {
        const char* what;
        Bytes request;
        sim::MasterLine line;
    } cases[] = {
        {"bad CRC", badCrc, display.Line()},
        {"other address", Write(4025, {50, 50, 700, 2100}, 2), display.Line()},
        {"8e1 master", Write(4025, {50, 50, 700, 2100}), parity},
        {"8n1 master", Write(4025, {50, 50, 700, 2100}), oneStop},
        {"19200 master", Write(4025, {50, 50, 700, 2100}), speed},
        {"two bytes", {1, 3}, display.Line()},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Ask(c.request, c.line).empty()) << c.what;
        // Apart from the two-byte one, the requests are writes that would change the brightness if
        // accepted, so unchanged factory values show that they were not carried out silently.
        EXPECT_EQ(Registers(4025, 4), (std::vector<std::uint32_t>{80, 20, 630, 2200})) << c.what;
    }
    EXPECT_EQ(display.RequestsServed(), 0);
}

TEST_F(DisplayTest, KeepsTheLastRequestsItServedAsTheyArrived) {
    Bytes badCrc = Read(4025, 4);
    badCrc.back() ^= 1;
    // Of these four requests the second fails its CRC and the third is for address 2; neither may
    // take a place in the list.
    Ask(Read(4025, 4));
    Ask(badCrc);
    Ask(Read(4025, 4, 2));
    Ask(Write(4025, {50, 50, 700, 2100}));
    EXPECT_EQ(display.RecentRequests(),
              (std::vector<Bytes>{Read(4025, 4), Write(4025, {50, 50, 700, 2100})}));

    // The counts 1 to 20 serve as serial numbers, and all of them stay within the area, so each
    // request is served.
    for (int i = 0; i < 20; ++i) Ask(Read(4006, i + 1));
    const auto recent = display.RecentRequests();
    ASSERT_EQ(recent.size(), sim::Display::kRecentRequests);
    // The oldest entry left depends on the capacity: with room for 8, for example, counts 13 to 20
    // would remain and 21 - 8 = 13 comes first.
    EXPECT_EQ(recent.front(), Read(4006, 21 - static_cast<int>(sim::Display::kRecentRequests)));
    EXPECT_EQ(recent.back(), Read(4006, 20));
}

TEST_F(DisplayTest, NewLineSettingsTakeEffectAfterTheAcknowledgement) {
    // Copied before the write, because display.Line() gives the new settings afterwards.
    const sim::MasterLine old = display.Line();
    const sim::Answer ack = display.Receive(Write(4000, {7, 3, 9}), old);
    Bytes bytes;
    for (const sim::TimedByte& b : ack.bytes) bytes.push_back(b.value);
    // Acknowledged from the old address, at the old speed: 8 characters of 11 bits at 9600.
    EXPECT_EQ(bytes, WithCrc({1, 16, 0x0F, 0xA0, 0, 3}));
    // The turnaround of 5000 us plus 88 bits at 9600 bit/s, 9166 us, puts the end of the last byte
    // at 14166 us. At the new speed it would come far sooner.
    EXPECT_EQ(ack.bytes.back().atUs, 5000 + 8 * 11 * 1'000'000 / 9600);

    EXPECT_EQ(display.Address(), 7);
    EXPECT_EQ(display.FramingCode(), 3);
    EXPECT_EQ(display.Baud(), 115200u);
    EXPECT_TRUE(Ask(Read(4000, 3, 1), old).empty());
    // The new address is not enough on the old line: speed and parity must match as well.
    EXPECT_TRUE(Ask(Read(4000, 3, 7), old).empty());
    const sim::MasterLine odd115200 = {115200, platform::Parity::Odd, 1, 8};
    EXPECT_EQ(Ask(Read(4000, 3, 7), odd115200), WithCrc({7, 3, 6, 0, 7, 0, 3, 0, 9}));
}

TEST_F(DisplayTest, ReplyTimingFollowsTurnaroundAndFraming) {
    display.SetTurnaroundUs(2000);
    // 60 registers at 2400 bit/s: 125 characters of 11 bits (8n2) or 10 bits (8n1).
    for (int framing : {1, 0}) {
        display.SetLine(1, framing, 0);
        const sim::Answer a = display.Receive(Read(4300, 60), display.Line());
        // Address, function and byte count, 60 x 2 bytes of values, and two CRC bytes.
        ASSERT_EQ(a.bytes.size(), 125u);
        const std::int64_t bits = framing == 1 ? 11 : 10;
        // A byte's time is the end of its character, so even the first comes one character after
        // the turnaround: 2000 + 4583 = 6583 us at 8n2.
        EXPECT_EQ(a.bytes.front().atUs, 2000 + bits * 1'000'000 / 2400);
        // The whole bit count is divided once. Adding up 125 characters rounded to 4583 us would
        // end 41 us early at 8n2.
        EXPECT_EQ(a.bytes.back().atUs, 2000 + 125 * bits * 1'000'000 / 2400);
    }
}

TEST_F(DisplayTest, ClockRunsFromWhatWasWritten) {
    ASSERT_EQ(Ask(Write(4022, {2030, 1231, 2359})).size(), 8u);
    EXPECT_EQ(Registers(4022, 3), (std::vector<std::uint32_t>{2030, 1231, 2359}));
    // A write starts the minute at second 0, so 59 seconds later it is still 23:59, and one more
    // second carries into the next day, month and year.
    clock.AdvanceUs(59'000'000);
    EXPECT_EQ(display.Register(4024), 2359u);
    clock.AdvanceUs(1'000'000);
    EXPECT_EQ(Registers(4022, 3), (std::vector<std::uint32_t>{2031, 101, 0}));
    // A write of the time alone keeps the date.
    ASSERT_EQ(Ask(Write(4024, {907})).size(), 8u);
    EXPECT_EQ(Registers(4022, 3), (std::vector<std::uint32_t>{2031, 101, 907}));
}

TEST_F(DisplayTest, StatusFlagsAreRaisedBySwitchAndClearedByZeros) {
    display.RaiseStatus(0x8100, 0x8201);
    EXPECT_EQ(Ask(Read(4029, 2)), WithCrc({1, 3, 4, 0x81, 0x00, 0x82, 0x01}));
    // Zeros clear; ones raise nothing.
    ASSERT_EQ(Ask(Write(4029, {0x8000, 0x0003})).size(), 8u);
    // The written words act as masks: 0x8100 & 0x8000 leaves 0x8000, and 0x8201 & 0x0003 leaves
    // 0x0001. Bit 1 of the second word was not set before and stays clear.
    EXPECT_EQ(Registers(4029, 2), (std::vector<std::uint32_t>{0x8000, 0x0001}));
}

// What a log shows of each request and answer: the values both ways, the display's own new
// line after a write that changes it, and both lines in full when a master is on another one.
TEST(DisplayReadings, ValuesNewLineAndBothLinesInFull) {
    platform::VirtualClock clock;
    // This test has no fixture, so it puts its own clock in force before any display is built.
    platform::ScopedClock useClock{clock};
    // Framing code 1 and speed code 2 give 9600 8N2, the factory line, so requests sent on it are
    // answered.
    const sim::MasterLine own = sim::LineOf(1, 2);
    sim::MasterLine even = own;
    even.parity = platform::Parity::Even;
    even.stopBits = 1;
    sim::MasterLine fast = own;
    fast.baud = 19200;
    sim::MasterLine unknown = own;
    // Zero data bits stand for a master whose line is not known; the display stays silent and the
    // reading says so instead of naming a speed.
    unknown.dataBits = 0;
    // Registers from 7500 read as decimal fractions, the others as whole numbers, and a long list
    // stops after eight values. A write to 4000 that repeats the current settings adds no new line
    // to its reading.
    const struct {
        Bytes request;
        sim::MasterLine line;
        const char* requestReading;
        const char* replyReading;
    } cases[] = {
        {Read(4025, 4), own, "read 4025 x4", "4 values: 80 20 630 2200"},
        {Read(7610, 2), own, "read 7610 x2", "2 values: 10 90"},
        {Read(4300, 60), own, "read 4300 x60", "60 values: 2 0 4 6 1 0 3 100 ..."},
        {Write(4025, {50, 50, 700, 2100}), own, "write 4025 x4: 50 50 700 2100", "written 4"},
        {Write(7643, {F(1.5f), F(-2.25f)}), own, "write 7643 x2: 1.5 -2.25", "written 2"},
        {Write(4000, {1, 1, 2}), own, "write 4000 x3: 1 1 2", "written 3"},
        {Write(4000, {7, 3, 9}), own, "write 4000 x3: 7 3 9",
         "written 3; display now address 7, 115200 8O1"},
        {Read(4025, 4), even, "read 4025 x4", "silent: master 9600 8E1, display 9600 8N2"},
        {Read(4025, 4), fast, "read 4025 x4", "silent: master 19200 8N2, display 9600 8N2"},
        {Read(4025, 4), unknown, "read 4025 x4", "silent: master unknown, display 9600 8N2"},
    };
    for (const auto& c : cases) {
        // One case moves the display to address 7 at 115200; on a shared display the cases after
        // it would find nobody at address 1.
        sim::Display display;  // factory state for each
        const sim::Answer answer = display.Receive(c.request, c.line);
        EXPECT_EQ(answer.request, c.requestReading);
        EXPECT_EQ(answer.reply, c.replyReading) << c.requestReading;
    }
}

}  // namespace
