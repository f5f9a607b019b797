// A listener on a line other masters drive: frames cut by the line's silences, requests paired
// with their replies, and the counts a summary shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Frames.h"
#include "link/Monitor.h"
#include "support/Frames.h"

namespace {

using testsupport::Bytes;
using testsupport::WithCrc;

const Bytes kReadBrightness = modbus::ReadRequestFrame(1, 4025, 4);
const Bytes kBrightness = WithCrc({1, 3, 8, 0, 80, 0, 20, 0x02, 0x76, 0x08, 0x98});

// A line fed byte by byte at its pace, each byte handed over when its last bit is in.
struct Line {
    int framing;
    std::uint32_t baud;
    modbus::BusMonitor monitor;
    std::vector<std::string> lines;
    std::int64_t nowUs = 1'000'000;

    Line(int f, std::uint32_t b, int address = -1, bool raw = false)
        : framing(f),
          baud(b),
          monitor({f, b, address, raw}, std::chrono::system_clock::time_point{},
                  [this](const std::string& l) { lines.push_back(l); }) {}

    std::int64_t Char() const { return modbus::LineTimeUs(framing, baud, 1); }
    // The frame's bytes at line pace, after `gapUs` of silence.
    void Send(const Bytes& frame, std::int64_t gapUs) {
        nowUs += gapUs;
        for (std::uint8_t b : frame) {
            nowUs += Char();
            monitor.Heard({&b, 1}, nowUs);
            monitor.Idle(nowUs);
        }
    }
    // Silence long enough for anything to be decided.
    void Quiet() {
        nowUs += 100'000;
        monitor.Idle(nowUs);
    }
    std::string All() const {
        std::string text;
        for (const std::string& l : lines) text += l;
        return text;
    }
};

struct Speed {
    int framing;
    std::uint32_t baud;
};

class AtLinePace : public ::testing::TestWithParam<Speed> {};

TEST_P(AtLinePace, FramesSplitAtTheSilenceAndPair) {
    Line line(GetParam().framing, GetParam().baud);
    const std::int64_t silence = modbus::FrameSilenceUs(line.framing, line.baud);
    // The display answers just after the silence that ended the request.
    line.Send(kReadBrightness, silence);
    line.Send(kBrightness, silence + 10);
    line.Quiet();
    ASSERT_EQ(line.lines.size(), 2u) << line.All();
    EXPECT_NE(line.lines[0].find(" -> 01 03 0F B9 00 04 "), std::string::npos) << line.lines[0];
    EXPECT_NE(line.lines[0].find("read brightness"), std::string::npos);
    EXPECT_NE(line.lines[1].find(" <- 01 03 08 00 50"), std::string::npos) << line.lines[1];
    EXPECT_NE(line.lines[1].find("brightness: day brightness 80, night brightness 20, day from "
                                 "06:30, night from 22:00"),
              std::string::npos);
    const modbus::DisplayCounts& c = line.monitor.Counts().at(1);
    EXPECT_EQ(c.requests, 1);
    EXPECT_EQ(c.replies, 1);
    ASSERT_EQ(c.replyUs.size(), 1u);
    EXPECT_EQ(c.replyUs[0], silence + 10);
}

TEST_P(AtLinePace, TwoFramesWithTooShortASilenceAreOneBrokenFrame) {
    Line line(GetParam().framing, GetParam().baud);
    const std::int64_t silence = modbus::FrameSilenceUs(line.framing, line.baud);
    line.Send(kReadBrightness, silence);
    // Three character times: less than the 3.5 (or 1.75 ms) that end a frame.
    line.Send(kBrightness, std::min<std::int64_t>(3 * line.Char(), silence - 1));
    line.Quiet();
    ASSERT_EQ(line.lines.size(), 1u) << line.All();
    EXPECT_NE(line.lines[0].find("01 03 0F B9 00 04 96 F8 01 03 08"), std::string::npos)
        << line.lines[0];
    EXPECT_NE(line.lines[0].find("[frames run together"), std::string::npos) << line.lines[0];
    EXPECT_EQ(line.monitor.Counts().at(1).replies, 0);
    EXPECT_EQ(line.monitor.Counts().at(1).crcErrors, 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, AtLinePace,
                         ::testing::Values(Speed{1, 2400}, Speed{0, 9600}, Speed{1, 115200}));

TEST(BusMonitor, BytesReadInOneLumpAfterTheFrameAreStillOneFrame) {
    // An adapter that hands bytes over late and in lumps (a USB latency timer): a request read
    // at once, the reply in two lumps close together.
    Line line(1, 9600);
    line.monitor.Heard(kReadBrightness, 10'000);
    line.monitor.Idle(30'000);
    line.monitor.Heard({kBrightness.data(), 5}, 45'000);
    line.monitor.Heard({kBrightness.data() + 5, kBrightness.size() - 5}, 45'000 + 6 * 1146);
    line.monitor.Finish();
    ASSERT_EQ(line.lines.size(), 2u) << line.All();
    EXPECT_EQ(line.monitor.Counts().at(1).replies, 1);
}

TEST(BusMonitor, BatchesOfAnAdapterAreTakenApartByTheFramesTheyHold) {
    // At 115200 bit/s an adapter hands over what has come every millisecond, so read times
    // blur a silence of 1.75 ms; where they cannot tell, the frames themselves do.
    Line line(1, 115200);
    const std::int64_t c = line.Char();
    std::vector<std::pair<std::int64_t, std::uint8_t>> onLine;  // end time of each byte
    std::int64_t at = 0;
    for (int round = 0; round < 20; ++round)
        for (const Bytes* frame : {&kReadBrightness, &kBrightness}) {
            at += modbus::FrameSilenceUs(1, 115200) + c;
            for (std::uint8_t b : *frame) onLine.push_back({at += c, b});
        }
    std::size_t next = 0;
    std::int64_t lastRead = 0;
    for (std::int64_t now = 1'000; next < onLine.size(); now += 1'000) {
        Bytes batch;
        while (next < onLine.size() && onLine[next].first <= now) batch.push_back(onLine[next++].second);
        if (batch.empty()) {
            line.monitor.Idle(now);
        } else {
            line.monitor.Heard(batch, now, lastRead);
        }
        lastRead = now;
    }
    // A monitor that was away for 30 ms reads two frames at once.
    Bytes both = kReadBrightness;
    both.insert(both.end(), kBrightness.begin(), kBrightness.end());
    line.monitor.Heard(both, lastRead + 30'000, lastRead);
    line.monitor.Finish();
    EXPECT_EQ(line.monitor.Counts().at(1).requests, 21);
    EXPECT_EQ(line.monitor.Counts().at(1).replies, 21) << line.All();
    EXPECT_EQ(line.All().find("["), std::string::npos) << line.All();
}

TEST(BusMonitor, EachKindOfExchangeIsNamedAndCounted) {
    Line line(1, 19200);
    const std::int64_t gap = 5'000;
    const std::vector<std::uint32_t> values = {60, 10};
    const Bytes write = modbus::WriteRequestFrame(1, 4025, values);
    line.Send(write, gap);
    line.Send(WithCrc({1, 16, 0x0F, 0xB9, 0, 2}), gap);               // acknowledged
    line.Send(modbus::ReadRequestFrame(2, 4025, 4), gap);             // nobody answers
    line.Send(modbus::ReadRequestFrame(1, 4100, 2), gap);             // no such registers
    line.Send(WithCrc({1, 0x83, 2}), gap);                            // exception 2
    line.Send(kReadBrightness, gap);
    Bytes broken = kBrightness;
    broken[4] ^= 0xFF;
    line.Send(broken, gap);                                           // bad CRC
    line.Send(modbus::WriteRequestFrame(0, 4025, values), gap);       // broadcast
    line.Send({0xFF, 0x00, 0x13}, gap);                               // noise
    line.Send(modbus::ReadRequestFrame(2, 4025, 4), gap);             // nobody answers, again
    line.Quiet();
    line.monitor.Finish();
    const std::string all = line.All();
    for (const char* expected :
         {"write brightness: day brightness 60, night brightness 10", "brightness written",
          "[no answer]  from address 2 to: read brightness",
          "[exception 2 (illegal data address)]", "[bad CRC]", " -> 00 10 0F B9",
          "[stray bytes]"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;

    const modbus::DisplayCounts& one = line.monitor.Counts().at(1);
    EXPECT_EQ(one.requests, 3);
    EXPECT_EQ(one.replies, 2);  // the acknowledgement and the exception
    EXPECT_EQ(one.crcErrors, 1);
    EXPECT_EQ(one.timeouts, 0);
    EXPECT_EQ(one.exceptions.at("illegal data address"), 1);
    EXPECT_EQ(line.monitor.Counts().at(2).timeouts, 2);
    EXPECT_EQ(line.monitor.Counts().at(0).broadcasts, 1);
    EXPECT_EQ(line.monitor.StrayFrames(), 1);

    const std::string summary = line.monitor.Summary();
    EXPECT_NE(summary.find("illegal data address 1"), std::string::npos) << summary;
    EXPECT_NE(summary.find("stray frames (noise, no display's): 1"), std::string::npos);
}

TEST(BusMonitor, OneDisplayKeptAndRawShowsOnlyHex) {
    Line kept(1, 9600, /*address=*/2, /*raw=*/true);
    kept.Send(kReadBrightness, 10'000);
    kept.Send(kBrightness, 10'000);
    const Bytes other = modbus::ReadRequestFrame(2, 4025, 4);
    kept.Send(other, 10'000);
    kept.Quiet();
    kept.monitor.Finish();  // address 2 never answers; raw adds no "no answer" line
    ASSERT_EQ(kept.lines.size(), 1u) << kept.All();
    EXPECT_EQ(kept.lines[0].substr(24), "-> 02 03 0F B9 00 04 96 CB\n");
    const std::string summary = kept.monitor.Summary();
    EXPECT_EQ(summary.find("\n1 "), std::string::npos) << summary;
    EXPECT_NE(summary.find("\n2 "), std::string::npos) << summary;
}

// A line that never falls silent at the speed listened to (a wrong --speed on a busy line): no
// frame grows beyond the longest an RTU frame can be; what was gathered is reported as noise.
TEST(BusMonitor, ALineThatNeverFallsSilentGivesFramesOfAtMost256Bytes) {
    Line busy(1, 9600);
    Bytes noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::uint8_t b : noise) {
        busy.nowUs += busy.Char();
        busy.monitor.Heard({&b, 1}, busy.nowUs);
        busy.monitor.Idle(busy.nowUs);
    }
    EXPECT_GE(busy.lines.size(), noise.size() / 256) << "noise is reported while it lasts";
    for (const std::string& line : busy.lines) {
        // "2026-... ?? XX XX ...  [stray bytes]": three characters a byte.
        const std::size_t hex = line.find("?? ");
        ASSERT_NE(hex, std::string::npos) << line;
        const std::size_t end = line.find("  [", hex);
        EXPECT_LE((end - hex - 3 + 1) / 3, 256u) << line.substr(0, 80);
    }
    EXPECT_NE(busy.monitor.Summary().find("stray frames (noise, no display's): "),
              std::string::npos)
        << busy.monitor.Summary();
}

}  // namespace
