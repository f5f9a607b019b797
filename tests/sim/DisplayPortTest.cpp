// The display's port on given times: where a request ends (3.5 character times of silence at
// the display's line), when the answer goes out, what is lost while the display sends, and
// the broadcast that nobody answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/Frames.h"
#include "sim/DisplayPort.h"
#include "sim/Tap.h"
#include "support/Frames.h"

namespace {

using testsupport::Bytes;
using testsupport::WithCrc;

Bytes ReadRequest(int first, int count, std::uint8_t address = 1) {
    return WithCrc({address, 3, static_cast<std::uint8_t>(first >> 8),
                    static_cast<std::uint8_t>(first), 0, static_cast<std::uint8_t>(count)});
}

struct Note {
    std::string direction;
    Bytes bytes;
    std::string reading;
};

class DisplayPortTest : public ::testing::Test {
  protected:
    DisplayPortTest() {
        port.SetNote([this](const char* d, const Bytes& b, const std::string& r) {
            notes.push_back({d, b, r});
        });
    }
    // Feeds bytes one at a time, the first fully received at fromUs, then each gapUs later.
    std::int64_t Feed(const Bytes& bytes, std::int64_t fromUs, std::int64_t gapUs) {
        std::int64_t at = fromUs;
        for (std::size_t i = 0; i < bytes.size(); ++i, at += gapUs)
            port.Hear(&bytes[i], 1, at, display.Line());
        return at - gapUs;
    }
    void Send(const Bytes& frame, std::int64_t atUs) {
        port.Hear(frame.data(), frame.size(), atUs, display.Line());
    }
    // Everything the display sends up to untilUs.
    Bytes Sent(std::int64_t untilUs) {
        port.RunUntil(untilUs);
        Bytes out(4096);
        out.resize(port.Take(untilUs, out.data(), out.size()));
        return out;
    }
    int Served() const {
        int n = 0;
        for (const Note& note : notes) n += note.direction == "<-";
        return n;
    }

    sim::Display display;
    sim::DisplayPort port{display};
    std::vector<Note> notes;
};

TEST_F(DisplayPortTest, ARequestEndsAfterThreeAndAHalfCharactersOfSilenceAtTheDisplaysLine) {
    struct Case {
        const char* what;
        int framing;
        int speedCode;
        std::int64_t gapUs;  // from one byte's end to the next one's
        bool answered;
    };
    // One character: 4583 us at 2400 8n2, 4167 us at 2400 8n1, 1146 us at 9600 8n2, 95.5 us at
    // 115200. The silence: 16042, 14584, 4011 and 1750 us.
    const Case cases[] = {
        {"2400 8n2 at the line's pace", 1, 0, 4583, true},
        {"2400 8n2 with pauses of 3.3 characters", 1, 0, 15000 + 4583, true},
        {"2400 8n2 with pauses beyond the silence", 1, 0, 16100 + 4583, false},
        {"2400 8n1 at the line's pace", 0, 0, 4167, true},
        {"9600 8n2 at the line's pace", 1, 2, 1146, true},
        {"9600 8n2 with pauses beyond the silence", 1, 2, 4100 + 1146, false},
        {"115200 at the line's pace", 1, 9, 96, true},
        {"115200 with pauses of 1.7 ms", 1, 9, 1700 + 96, true},
        {"115200 with pauses of 1.8 ms", 1, 9, 1800 + 96, false},
    };
    for (const Case& c : cases) {
        display.SetLine(1, c.framing, c.speedCode);
        port.Reset();
        notes.clear();
        const std::int64_t from = 1'000'000;
        const std::int64_t last = Feed(ReadRequest(4025, 4), from, c.gapUs);
        if (c.answered) {
            // Still one frame a moment before the silence is over.
            port.RunUntil(last + modbus::FrameSilenceUs(c.framing, display.Baud()) - 1);
            EXPECT_EQ(Served(), 0) << c.what;
        }
        const Bytes reply = Sent(from + 10'000'000);
        EXPECT_EQ(reply.size(), c.answered ? 13u : 0u) << c.what;
        EXPECT_EQ(Served(), c.answered ? 1 : 8) << c.what;
        if (c.answered) {
            EXPECT_EQ(reply.at(1), 3) << c.what;
        }
    }
    // Two requests 2.5 ms apart at 115200 bit/s are two requests.
    display.SetLine(1, 1, 9);
    port.Reset();
    notes.clear();
    Send(ReadRequest(4025, 4), 0);
    Send(ReadRequest(4029, 2), 2'500);
    EXPECT_EQ(Sent(1'000'000).size(), 13u + 9u);
    EXPECT_EQ(Served(), 2);
}

TEST_F(DisplayPortTest, TheAnswerStartsAfterTheTurnaroundButNeverBeforeTheSilence) {
    struct Case {
        int speedCode;
        std::uint32_t turnaroundUs;
        std::int64_t startsUs;  // after the request's last byte
    };
    const Case cases[] = {{2, 5000, 5000}, {2, 1000, 4011}, {0, 5000, 16042}, {9, 0, 1750}};
    for (const Case& c : cases) {
        display.SetLine(1, 1, c.speedCode);
        display.SetTurnaroundUs(c.turnaroundUs);
        port.Reset();
        Send(ReadRequest(4025, 4), 0);
        port.RunUntil(100'000);
        ASSERT_TRUE(port.NextEventUs()) << c.speedCode;
        const std::int64_t charUs = modbus::LineTimeUs(1, display.Baud(), 1);
        EXPECT_NEAR(*port.NextEventUs(), c.startsUs + charUs, 1) << c.speedCode;
        EXPECT_EQ(port.Due(c.startsUs + charUs - 2), 0u) << c.speedCode;
        EXPECT_EQ(Sent(10'000'000).size(), 13u);
    }
}

// A two-wire display cannot listen while it drives the line: a request that comes then is
// lost, and only that one. One that comes before it starts sending waits its turn.
TEST_F(DisplayPortTest, WhatComesWhileTheDisplaySendsIsLostAndOnlyThat) {
    // 9600 8n2: the request ends at 4011 us, the 13-byte answer goes out from 5000 us to
    // 19 896 us.
    Send(ReadRequest(4025, 4), 0);
    Send(ReadRequest(4029, 2), 10'000);
    Send(ReadRequest(4029, 2), 40'000);
    const Bytes out = Sent(1'000'000);
    ASSERT_EQ(out.size(), 13u + 9u);
    EXPECT_EQ(out[2], 8);
    EXPECT_EQ(Bytes(out.begin() + 13, out.end()),
              WithCrc({1, 3, 4, static_cast<std::uint8_t>(display.Register(4029) >> 8),
                       static_cast<std::uint8_t>(display.Register(4029)),
                       static_cast<std::uint8_t>(display.Register(4030) >> 8),
                       static_cast<std::uint8_t>(display.Register(4030))}));
    EXPECT_EQ(Served(), 2);
    int lost = 0;
    for (const Note& note : notes)
        if (note.direction == "!!") {
            ++lost;
            EXPECT_EQ(note.reading, "8 bytes lost: they came while the display was sending");
            EXPECT_EQ(note.bytes, ReadRequest(4029, 2));
        }
    EXPECT_EQ(lost, 1);

    // During the turnaround the display still listens: that request is answered after.
    port.Reset();
    notes.clear();
    display.SetTurnaroundUs(10'000);
    Send(ReadRequest(4025, 4), 0);
    Send(ReadRequest(4029, 2), 7'000);
    port.RunUntil(20'000);
    const Bytes both = Sent(1'000'000);
    EXPECT_EQ(both.size(), 13u + 9u);
    EXPECT_EQ(Served(), 2);
}

TEST_F(DisplayPortTest, ABroadcastWriteIsCarriedOutAndNotAnswered) {
    const Bytes write = WithCrc({0, 16, 0x0F, 0xB9, 0, 2, 4, 0, 55, 0, 11});
    Send(write, 0);
    EXPECT_TRUE(Sent(1'000'000).empty());
    EXPECT_EQ(display.Register(4025), 55u);
    EXPECT_EQ(display.Register(4026), 11u);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().direction, "--");
    EXPECT_EQ(notes.back().reading, "broadcast, not answered: written 2");

    // A broadcast read makes no sense on a shared line: nobody acts on it.
    Send(ReadRequest(4025, 2, 0), 2'000'000);
    EXPECT_TRUE(Sent(3'000'000).empty());
    EXPECT_EQ(notes.back().reading, "silent: a broadcast is only ever a write");
}

// The copy a second adapter hands over: a request that came through a pty all at once takes
// its line time there, and the answer follows it after the silence the line had, never over
// it; each frame is handed over when its last byte is in.
TEST_F(DisplayPortTest, TheTapCopiesEachFrameAtTheLinesPaceWithoutOverlap) {
    sim::Tap tap;
    std::int64_t now = 0;
    port.SetWire([&](const Bytes& bytes, std::int64_t fromUs, std::int64_t untilUs) {
        tap.Add(bytes, fromUs, untilUs, port.CharUs(), now);
    });
    const std::int64_t c = port.CharUs();
    const Bytes request = ReadRequest(4025, 4);
    now = 1'000;
    Send(request, now);  // all 8 bytes at once
    std::vector<std::pair<std::int64_t, Bytes>> handed;
    for (now = 1'000; now < 200'000; now += 10) {
        port.RunUntil(now);
        std::uint8_t b[64];
        if (const std::size_t n = tap.Take(now, b, sizeof b)) handed.push_back({now, {b, b + n}});
    }
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].second, request);
    ASSERT_EQ(handed[1].second.size(), 13u);
    EXPECT_EQ(handed[1].second[1], 3);
    // The request's copy took its line time from when the display had it whole.
    const std::int64_t served = 1'000 + modbus::FrameSilenceUs(display.FramingCode(),
                                                               display.Baud()) + c;
    EXPECT_NEAR(handed[0].first, served + 8 * c, 10);
    // Between the copies the silence the line had: the turnaround, and never less than a
    // frame's silence.
    const std::int64_t gap = handed[1].first - 13 * c - handed[0].first;
    EXPECT_GE(gap, modbus::FrameSilenceUs(display.FramingCode(), display.Baud()));
    EXPECT_NEAR(gap, display.TurnaroundUs(), 2 * c);
}

}  // namespace

// Several displays on one line: a request reaches all of them and only its address answers; a
// broadcast is carried out by all and answered by none; the same address twice collides; and
// each display keeps its own turnaround.
class LineOfDisplays : public ::testing::Test {
  protected:
    LineOfDisplays() {
        for (int i = 0; i < 4; ++i) displays[i].SetLine(kAddresses[i], 1, 2);
        displays[3].SetTurnaroundUs(40'000);
        port.SetNote([this](const char* d, const Bytes& b, const std::string& r) {
            notes.push_back({d, b, r});
        });
    }
    // The answer to `frame`, sent at atUs, as the master receives it.
    Bytes Exchange(const Bytes& frame, std::int64_t atUs, std::int64_t* lastByteUs = nullptr) {
        port.Hear(frame.data(), frame.size(), atUs, displays[0].Line());
        Bytes got;
        for (std::int64_t t = atUs; t < atUs + 500'000; t += 100) {
            port.RunUntil(t);
            std::uint8_t byte[256];
            const std::size_t n = port.Take(t, byte, sizeof byte);
            if (n > 0 && lastByteUs) *lastByteUs = t;
            got.insert(got.end(), byte, byte + n);
        }
        return got;
    }

    static constexpr int kAddresses[4] = {1, 2, 2, 17};
    sim::Display displays[4];
    sim::DisplayPort port{{&displays[0], &displays[1], &displays[2], &displays[3]}};
    std::vector<Note> notes;
};

TEST_F(LineOfDisplays, EachAnswersItsOwnAddressABroadcastReachesAllAndTwinsCollide) {
    displays[0].SetRegister(4025, 61);
    displays[3].SetRegister(4025, 77);
    const Bytes one = Exchange(ReadRequest(4025, 1, 1), 0);
    EXPECT_EQ(one, WithCrc({1, 3, 2, 0, 61}));
    std::int64_t slowEndUs = 0;
    const Bytes seventeen = Exchange(ReadRequest(4025, 1, 17), 1'000'000, &slowEndUs);
    EXPECT_EQ(seventeen, WithCrc({17, 3, 2, 0, 77}));
    // 8 bytes at 9600 8n2 after 40 ms rather than 5 ms.
    EXPECT_GT(slowEndUs - 1'000'000, 40'000);

    // Nobody at 9: silence, and the log says nobody has the address.
    EXPECT_TRUE(Exchange(ReadRequest(4025, 1, 9), 2'000'000).empty());
    EXPECT_EQ(notes.back().reading, "silent: no display on the line has that address");

    // Two displays at 2: the reply the master hears is no frame.
    const Bytes twins = Exchange(ReadRequest(4025, 1, 2), 3'000'000);
    ASSERT_EQ(twins.size(), 7u);
    EXPECT_NE(twins, WithCrc({2, 3, 2, 0, 80}));
    EXPECT_NE(modbus::CheckReply(twins, 2), modbus::kReadHoldingRegisters);
    EXPECT_NE(notes.back().reading.find("2 displays answered at once (addresses 2, 2)"),
              std::string::npos)
        << notes.back().reading;

    const Bytes broadcast = WithCrc({0, 16, 0x0F, 0xB9, 0, 1, 2, 0, 33});
    EXPECT_TRUE(Exchange(broadcast, 4'000'000).empty());
    for (const sim::Display& display : displays) EXPECT_EQ(display.Register(4025), 33u);
}
