// Frames read in the display's words, and what is wrong with bytes that came back, named.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "device/Map.h"
#include "link/Frames.h"
#include "link/Trace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the frame by value, so the caller's bytes stay as they were. Crc16 gets the index of the
// last covered byte, size minus one, rather than a count, and the upper half of its result goes
// out first.
Bytes WithCrc(Bytes frame) {
    const std::uint16_t crc = modbus::Crc16(frame.data(), static_cast<int>(frame.size()) - 1);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return frame;
}

// The display's reply to a read of `values` from `first`.
Bytes ReadReply(std::uint8_t address, int first, const std::vector<std::uint32_t>& values) {
    // The width of the first register is used for every value, so the values must come from
    // registers of one width. At 4025 a register takes two bytes, so four values give a byte count
    // of 8.
    const int width = device::RegisterWidth(first);
    Bytes reply = {address, modbus::kReadHoldingRegisters,
                   static_cast<std::uint8_t>(width * static_cast<int>(values.size()))};
    // Each value goes out high byte first: 630 is 0x0276 and becomes 02 76.
    for (std::uint32_t v : values)
        for (int k = width - 1; k >= 0; --k)
            reply.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return WithCrc(reply);
}

// "brightness: day brightness 80, ..." from the description itself: what a backup and the
// windows' fields show.
std::string Described(const device::Block& block, int first, const std::vector<std::uint32_t>& v) {
    // With no field inside the given registers the result is the bare block key, which the check
    // on writes that carry no field relies on.
    std::string text = block.key;
    const char* separator = ": ";
    for (const device::Field& f : block.fields) {
        // v holds the registers from first onwards, so a field outside that run is left out, as
        // when one run of a longer block is written.
        if (f.reg < first || f.reg >= first + static_cast<int>(v.size())) continue;
        // FieldText reads registers through this view. One outside the run reads as 0 instead of
        // indexing past v.
        const device::RegisterView at = [&](int r) {
            return r >= first && r < first + static_cast<int>(v.size())
                       ? v[static_cast<std::size_t>(r - first)]
                       : 0u;
        };
        text += separator + f.name + " " + device::FieldText(f, at);
        separator = ", ";
    }
    return text;
}

TEST(TraceWords, BrightnessReadsAsTheWindowShowsIt) {
    const Bytes read = modbus::ReadRequestFrame(1, 4025, 4);
    EXPECT_EQ(modbus::RequestWords(read), "read brightness");
    EXPECT_EQ(modbus::ReplyWords(ReadReply(1, 4025, {80, 20, 630, 2200}), read),
              "brightness: day brightness 80, night brightness 20, day from 06:30, "
              "night from 22:00");
    const std::vector<std::uint32_t> values = {60, 10};
    const Bytes write = modbus::WriteRequestFrame(1, 4025, values);
    EXPECT_EQ(modbus::RequestWords(write),
              "write brightness: day brightness 60, night brightness 10");
    // The acknowledgement repeats the start register (0x0FB9 is 4025) and the count but carries no
    // values, so the block is named without its fields.
    EXPECT_EQ(modbus::ReplyWords(WithCrc({1, 16, 0x0F, 0xB9, 0, 2}), write), "brightness written");
    // These two registers are worded as a plain range, first to last inclusive, instead of by a
    // block key.
    EXPECT_EQ(modbus::RequestWords(modbus::ReadRequestFrame(1, 4290, 2)), "read 4290..4291");
}

// Every block of the register map, read and written with its factory values, reads as its
// fields in both directions; a write in runs (the coefficients) reads run by run.
TEST(TraceWords, EveryBlockReadAndWrittenReadsAsItsFields) {
    for (const device::Block& block : device::Blocks()) {
        SCOPED_TRACE(block.key);
        std::vector<std::uint32_t> values;
        for (int r = block.registers.start; r < block.registers.start + block.registers.count; ++r)
            values.push_back(device::FactoryValue(r));
        const Bytes read =
            modbus::ReadRequestFrame(7, block.registers.start, block.registers.count);
        EXPECT_EQ(modbus::RequestWords(read), "read " + block.key);
        EXPECT_EQ(modbus::ReplyWords(ReadReply(7, block.registers.start, values), read),
                  Described(block, block.registers.start, values));

        for (const device::RegisterBlock& run : block.writes) {
            // Cuts the run's share out of the block's values by its offset from the block start: a
            // run of two registers starting two in takes values[2] and values[3]. Each run must
            // lie within its block, or the iterators leave the vector.
            const std::vector<std::uint32_t> carried(
                values.begin() + (run.start - block.registers.start),
                values.begin() + (run.start - block.registers.start + run.count));
            const Bytes write = modbus::WriteRequestFrame(7, run.start, carried);
            const std::string fields = Described(block, run.start, carried);
            EXPECT_EQ(modbus::RequestWords(write), "write " + fields);
            EXPECT_NE(fields, block.key) << "a write that carries no field";
            // Bytes 2 to 5 of the write request are its start register and count, which the
            // acknowledgement echoes.
            EXPECT_EQ(
                modbus::ReplyWords(WithCrc({7, 16, write[2], write[3], write[4], write[5]}), write),
                block.key + " written");
        }
    }
}

// Bytes heard after a request, in every way the link knows them to go wrong.
TEST(TraceJudge, EachBrokenFrameIsNamed) {
    // The request being waited for and the one before it ask for different registers, so a reply
    // can be matched to either.
    const Bytes request = modbus::ReadRequestFrame(1, 4025, 2);
    const Bytes earlier = modbus::ReadRequestFrame(1, 4000, 3);
    const Bytes reply = ReadReply(1, 4025, {80, 20});
    Bytes badCrc = reply;
    badCrc.back() ^= 0xFF;
    // Function 0x83 is the read function 3 with its top bit set, which marks an exception; the
    // byte after it is the exception code.
    const Bytes exception = WithCrc({1, 0x83, 2});
    const Bytes otherDisplay = ReadReply(2, 4025, {80, 20});
    // Answers the earlier request, three registers from 4000, not the pending one.
    const Bytes lateToEarlier = ReadReply(1, 4000, {5, 1, 2});
    const Bytes noise = {0xFF, 0x00};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes heard;
        // Tells JudgeHeard that the bytes came too late for the request. A reply to the request
        // before is named late even when this is false.
        bool late;
        // An empty string stands for a frame with nothing wrong.
        std::vector<std::string> troubles;  // one a frame
    };
    const std::vector<Case> cases = {
        {"the reply", reply, false, {""}},
        {"bad CRC", badCrc, false, {"bad CRC"}},
        {"cut short", Bytes(reply.begin(), reply.end() - 3), false, {"incomplete"}},
        {"exception", exception, false, {"exception 2 (illegal data address)"}},
        {"echo", join({request, reply}), false, {"echo", ""}},
        {"stray bytes", join({noise, reply}), false, {"stray bytes", ""}},
        {"wrong address", otherDisplay, false, {"wrong address"}},
        {"late", reply, true, {"late reply"}},
        {"late to the request before", join({lateToEarlier, reply}), false, {"late reply", ""}},
        {"late exception", exception, true, {"late reply, exception 2 (illegal data address)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> troubles;
        for (const modbus::HeardFrame& f : modbus::JudgeHeard(c.heard, request, earlier, c.late))
            troubles.push_back(f.trouble);
        // Comparing whole lists also checks how many frames the bytes were cut into and their
        // order: an echo followed by the reply must give two entries.
        EXPECT_EQ(troubles, c.troubles);
    }
}

TEST(TraceSink, PurgedAndLateBytesAreTracedAsWhatTheyAre) {
    // Declared outside the block so that it outlives the trace whose callback appends to it; the
    // checks run once the trace is destroyed.
    std::vector<std::string> lines;
    {
        modbus::FrameTrace trace([&](const std::string& line) { lines.push_back(line); });
        const Bytes first = modbus::ReadRequestFrame(1, 4025, 2);
        trace.Sent(first);
        trace.Received(Bytes{0x01, 0x03});  // the reply is not whole yet: nothing traced
        EXPECT_EQ(lines.size(), 1u);
        trace.WaitEnded();  // the master gave up on it
        // The whole reply gets a line of its own and is not joined to the two bytes given up on
        // before it.
        trace.Purged(ReadReply(1, 4025, {80, 20}));
        trace.Sent(modbus::ReadRequestFrame(1, 4000, 3));
        trace.Received(ReadReply(1, 4000, {5, 1, 2}));
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].find("<- 01 03  [incomplete]  brightness"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("[late reply]  brightness: day brightness 80, night brightness 20"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find("-> 01 03 0F A0 00 03"), std::string::npos) << lines[3];
    // Trouble is printed in square brackets, so a line without one is a reply in good order.
    EXPECT_EQ(lines[4].find('['), std::string::npos) << lines[4];
}

TEST(TraceSink, AnAnswerLeftUnreadOnPurposeIsNamedSoWhenDropped) {
    std::vector<std::string> lines;
    {
        modbus::FrameTrace trace([&](const std::string& line) { lines.push_back(line); });
        const std::uint32_t cleared[] = {0, 0};
        const Bytes write = modbus::WriteRequestFrame(1, 4029, cleared);
        trace.Sent(write);
        // Applies to the write just sent: its purged acknowledgement is named as left unread
        // instead of late. The next Sent ends the mark.
        trace.LeftUnread();
        trace.Purged(WithCrc({1, 16, 0x0F, 0xBD, 0, 2}));
        trace.Sent(modbus::ReadRequestFrame(1, 4025, 2));
        trace.Purged(ReadReply(1, 4025, {80, 20}));  // no longer left unread: late
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("[left unread by the window]  status written"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[3].find("[late reply]"), std::string::npos) << lines[3];
}

TEST(TraceSink, LineCarriesTimeDirectionHexTroubleAndWords) {
    // A fixed time 1234 ms after the epoch makes the whole line predictable, with the milliseconds
    // kept as .234.
    const auto when = std::chrono::system_clock::time_point{} + std::chrono::milliseconds(1234);
    EXPECT_EQ(
        modbus::TraceLine(when, "<-", Bytes{0x01, 0x83, 0x02}, "bad CRC", "brightness refused"),
        "1970-01-01 00:00:01.234 <- 01 83 02  [bad CRC]  brightness refused\n");
}

TEST(TraceFile, AFileThatCannotBeWrittenIsSaidOnceAndTracingGoesOn) {
    std::ostringstream err;
    // A directory cannot be opened for writing as a file, which makes the failure certain without
    // depending on permissions.
    const std::string directory = std::filesystem::temp_directory_path().string();
    const auto trace = modbus::TraceToFile(directory, "ht527x", err);
    // A trace object is returned even though its file cannot be written, so callers can go on
    // sending through it.
    ASSERT_NE(trace, nullptr);
    for (int i = 0; i < 3; ++i) trace->Sent(modbus::ReadRequestFrame(1, 4025, 2));
    // Matching the complete text proves that three sent frames gave one message; a repeat would
    // make the string longer.
    EXPECT_EQ(err.str(), "ht527x: cannot write the trace to " + directory +
                             ": Is a directory; going on without it\n");
}

}  // namespace
