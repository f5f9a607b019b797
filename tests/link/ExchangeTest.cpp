// The common read and write exchanges on a scripted line, with the virtual clock: what the
// operator sees, what ends up in the register image, and what goes on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "support/FakePort.h"
#include "support/Frames.h"

namespace {

using testsupport::Bytes;
using testsupport::WithCrc;

// A read reply carrying the given 16-bit values.
Bytes ReadReply(std::uint8_t address, const std::vector<std::uint16_t>& values) {
    // The byte count is twice the number of values: four values give 8 and, with 3 header and 2
    // CRC bytes, a 13-byte frame. The count has to fit one byte, so the list may hold at most 127
    // values; 128 would wrap it to 0.
    Bytes f = {address, 0x03, static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t v : values)
        f.insert(f.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    return WithCrc(f);
}

// The display's acknowledgement of a write request.
Bytes WriteReply(const Bytes& request) {
    // Function 16 is acknowledged by repeating the request's address, function, start register and
    // quantity. Those are its first six bytes, so the request must be at least that long; the CRC
    // is made anew because the values are left out.
    return WithCrc(Bytes(request.begin(), request.begin() + 6));
}

// Exchanges run here in virtual time against a fake port, with message boxes collected instead of
// shown. A test sets line.onWrite to decide what comes back when a request is written, runs an
// exchange, then compares the outcome, the boxes, the register image and the bytes written.
class ExchangeTest : public ::testing::Test {
  protected:
    // A reply that arrives delayUs after the request was written.
    void AnswerWith(Bytes reply, std::int64_t delayUs = 10'000) {
        // The handler runs later, when the exchange writes its request, so it holds its own copies
        // of the reply and the delay. It stays set and answers later requests the same way until a
        // test replaces it.
        fake.line.onWrite = [this, reply, delayUs](const Bytes&) {
            fake.line.Arrive(reply, delayUs);
        };
    }
    const platform::MessageBoxCall& OnlyBox() {
        // A wrong number of boxes fails the test but lets it go on; with no box at all, at(0)
        // throws instead of reading past the end. Boxes add up over a test, so a second call needs
        // boxes.Clear() before the next exchange.
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        return boxes.Boxes().at(0);
    }

    // The order of declaration counts: useClock is built from clock, and members are destroyed in
    // reverse, so the clock outlives what was set up on it.
    platform::VirtualClock clock;
    platform::ScopedClock useClock{clock};
    platform::MessageBoxResponder boxes;
    testsupport::FakePortFixture fake;
};

TEST_F(ExchangeTest, ReadStoresTheValues) {
    AnswerWith(ReadReply(1, {80, 20, 630, 2200}));
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4025), 80u);
    EXPECT_EQ(registerImage.Value(4028), 2200u);
    EXPECT_TRUE(boxes.Boxes().empty());
    // The reply is there after 10 ms, yet the whole 500 ms are slept: this exchange waits a fixed
    // time and looks at the queue afterwards.
    EXPECT_EQ(clock.SleptMs(), 500);
    ASSERT_EQ(fake.line.written.size(), 1u);
    // Register 4025 goes out as 0x0FB9, its own number with no offset taken off.
    EXPECT_EQ(fake.line.written[0], WithCrc({0x01, 0x03, 0x0F, 0xB9, 0x00, 0x04}));
    EXPECT_EQ(linkSettings.isOpen, 1) << "the port stays open";
}

TEST_F(ExchangeTest, TheFirstExchangeOpensThePortWithTheLinkSettings) {
    // Framing 3 stands for odd parity with one stop bit, and baud index 3 for 14400. All three
    // settings are changed before the first exchange because that is when the port is opened with
    // them.
    linkSettings.framing = 3;
    linkSettings.baudIndex = 3;
    linkSettings.deviceAddress = 17;
    AnswerWith(ReadReply(17, {1, 2, 3}));
    EXPECT_EQ(ReadExchange(4003, 3, kTypeUnsignedInt, 300), ReadOutcome::Stored);
    EXPECT_EQ(fake.line.opens, 1);
    EXPECT_EQ(fake.line.settings.baud, 14400u);
    EXPECT_EQ(fake.line.settings.parity, platform::Parity::Odd);
    EXPECT_EQ(fake.line.settings.stopBits, 1);
    EXPECT_EQ(fake.line.written.at(0).at(0), 17);
    EXPECT_EQ(ReadExchange(4003, 3, kTypeUnsignedInt, 300), ReadOutcome::Stored);
    EXPECT_EQ(fake.line.opens, 1) << "an open port is not opened again";
}

TEST_F(ExchangeTest, FramingsAskTheDeviceForParityAndStopBits) {
    struct Case {
        std::uint8_t framing;
        platform::Parity parity;
        int stopBits;
    };
    for (const Case& c : {Case{0, platform::Parity::None, 1}, Case{1, platform::Parity::None, 2},
                          Case{2, platform::Parity::Even, 1}, Case{3, platform::Parity::Odd, 1}}) {
        // The port is opened again for each framing without being closed in between, so OpenPort
        // has to succeed on an open link and apply the new framing.
        ASSERT_EQ(modbusLink().OpenPort(0, c.framing, 2), 1);
        EXPECT_TRUE(fake.line.settings.setFraming);
        EXPECT_EQ(fake.line.settings.parity, c.parity) << int(c.framing);
        EXPECT_EQ(fake.line.settings.stopBits, c.stopBits) << int(c.framing);
    }
    ASSERT_EQ(modbusLink().OpenPort(0, 4, 2), 1);
    EXPECT_FALSE(fake.line.settings.setFraming) << "an unknown framing keeps the device's own";
}

TEST_F(ExchangeTest, PortThatCannotBeOpenedEndsSilently) {
    // Unlike a missing reply, a port that does not open raises no box and writes nothing. isOpen
    // stays 0, which is what lets the last exchange of this test open the port once refusal ends.
    fake.line.refuseOpen = true;
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::PortNotOpen);
    EXPECT_EQ(WriteExchange(4025, 4, 500), WriteOutcome::PortNotOpen);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(fake.line.written.empty());
    EXPECT_EQ(linkSettings.isOpen, 0);
    fake.line.refuseOpen = false;
    AnswerWith(ReadReply(1, {1, 2, 3, 4}));
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored)
        << "the next action tries again";
}

TEST_F(ExchangeTest, NoAnswerShowsOneCommunicationError) {
    // The marker shows that a read without an answer leaves the image as it was; a slot that had
    // been cleared or half filled would no longer hold 55.
    registerImage.Slot(4025) = 55;
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    const platform::MessageBoxCall& box = OnlyBox();
    EXPECT_EQ(box.text, "Error de Comunicaciones");
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, platform::MsgIcon::Error);
    EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(registerImage.Value(4025), 55u);

    boxes.Clear();
    EXPECT_EQ(WriteExchange(4025, 4, 500), WriteOutcome::TooFewBytes);
    EXPECT_EQ(OnlyBox().text, "Error de Comunicaciones");
}

TEST_F(ExchangeTest, ShortReadLeavesWhatArrivedInTheQueue) {
    // The whole reply has 13 bytes and 6 of them arrive. That is too few to be judged as a reply,
    // so the exchange does not take them out of the queue, in contrast to a rejected reply, which
    // is read out.
    const Bytes reply = ReadReply(1, {1, 2, 3, 4});
    AnswerWith(Bytes(reply.begin(), reply.begin() + 6));
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    EXPECT_EQ(modbusLink().PendingBytes(), 6);
}

TEST_F(ExchangeTest, ReplyTooSlowForTheWaitIsTooFewBytes) {
    // The reply lands 600 ms after the request, 100 ms after the exchange has given up. The second
    // one takes 900 ms and is accepted because that exchange waits 1000 ms: the wait passed in is
    // the limit, not a fixed time.
    AnswerWith(ReadReply(1, {1, 2, 3}), 600'000);
    EXPECT_EQ(ReadExchange(4022, 3, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    clock.AdvanceUs(100'000);  // the late reply lands before the next request and is purged
    AnswerWith(ReadReply(1, {1, 2, 3}), 900'000);
    EXPECT_EQ(ReadExchange(4022, 3, kTypeUnsignedInt, 1000), ReadOutcome::Stored);
}

TEST_F(ExchangeTest, ARejectedReplyStoresNothingAndIsToldAsAMissingOne) {
    Bytes corrupted = ReadReply(1, {7, 7, 7});
    // Byte 4 is the low half of the first value, so 7 becomes 0x47 while the length, address and
    // function stay right; the CRC alone gives it away.
    corrupted[4] ^= 0x40;
    const Bytes full = ReadReply(1, {7, 7, 7});
    struct Case {
        const char* what;
        Bytes reply;
    };
    const Case cases[] = {
        {"corrupted byte", corrupted},
        {"last CRC byte still on the line", Bytes(full.begin(), full.end() - 1)},
        {"another address", ReadReply(2, {7, 7, 7})},
        {"exception reply padded by noise",
         [] {
             // The exception reply has 5 bytes. Six zeros in front bring it to 11, the length of a
             // three-register reply (3 + 6 + 2), so it passes for long enough and has to be turned
             // down by its content.
             Bytes b = WithCrc({0x01, 0x83, 0x02});
             b.insert(b.begin(), 6, 0);
             return b;
         }()},
        {"reply of another length", ReadReply(1, {7, 7, 7, 7})},
        {"function 4", WithCrc({0x01, 0x04, 0x06, 0, 7, 0, 7, 0, 7})},
    };
    for (const Case& c : cases) {
        // The slots are marked afresh for each case, so a value stored by mistake shows as 7 in
        // place of 1 or 3 and cannot be carried over from an earlier case.
        registerImage.Slot(4022) = 1;
        registerImage.Slot(4023) = 2;
        registerImage.Slot(4024) = 3;
        AnswerWith(c.reply);
        EXPECT_EQ(ReadExchange(4022, 3, kTypeUnsignedInt, 1000), ReadOutcome::Rejected) << c.what;
        EXPECT_EQ(registerImage.Value(4022), 1u) << c.what;
        EXPECT_EQ(registerImage.Value(4024), 3u) << c.what;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
        EXPECT_EQ(boxes.Boxes()[0].text, "Error de Comunicaciones") << c.what;
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error") << c.what;
        EXPECT_EQ(boxes.Boxes()[0].icon, platform::MsgIcon::Error) << c.what;
        // A rejected reply has been read before it was judged, so nothing of it is left to disturb
        // the next exchange.
        EXPECT_EQ(modbusLink().PendingBytes(), 0) << c.what << ": the queue is read empty";
        boxes.Clear();
    }
}

TEST_F(ExchangeTest, WriteSendsTheImageAndDropsTheReply) {
    // The values go out high byte first: 2026 is 0x07EA, 1216 is 0x04C0 and 1345 is 0x0541. Three
    // registers give a quantity of 3 and a byte count of 6.
    registerImage.Slot(4022) = 2026;
    registerImage.Slot(4023) = 1216;
    registerImage.Slot(4024) = 1345;
    fake.line.onWrite = [this](const Bytes& request) {
        fake.line.Arrive(WriteReply(request), 5'000);
    };
    EXPECT_EQ(WriteExchange(4022, 3, 500), WriteOutcome::ReplyArrived);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(fake.line.written.at(0), WithCrc({0x01, 0x10, 0x0F, 0xB6, 0x00, 0x03, 0x06, 0x07,
                                                0xEA, 0x04, 0xC0, 0x05, 0x41}));
    EXPECT_EQ(modbusLink().PendingBytes(), 0);
}

TEST_F(ExchangeTest, WriteBlockNeverOpensThePort) {
    fake.line.onWrite = [this](const Bytes& request) { fake.line.Arrive(WriteReply(request)); };
    // WriteExchange opens the port and ends silently if it can't; WriteBlock leaves opening to its
    // caller. On a closed port it still waits the full 500 ms and then reports a missing reply
    // with a box, though nothing was written.
    EXPECT_EQ(WriteBlock(4022, 3, 500), WriteOutcome::TooFewBytes);
    EXPECT_EQ(OnlyBox().text, "Error de Comunicaciones");
    EXPECT_EQ(fake.line.opens, 0);
    EXPECT_TRUE(fake.line.written.empty());
    EXPECT_EQ(clock.SleptMs(), 500);

    boxes.Clear();
    ASSERT_TRUE(OpenIfClosed());
    EXPECT_EQ(WriteBlock(4022, 3, 500), WriteOutcome::ReplyArrived);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(fake.line.opens, 1);
    EXPECT_EQ(fake.line.written.size(), 1u);
}

TEST_F(ExchangeTest, WriteChoosesTheAreaAndWidthByRegister) {
    fake.line.onWrite = [this](const Bytes& request) { fake.line.Arrive(WriteReply(request)); };
    // Registers 4300 and 4000 both sit at index 0 of their areas. Values taken from the wrong area
    // would send 0x1111 where 0xBEEF is expected.
    registerImage.Slot(4300) = 0xBEEF;
    registerImage.Slot(4000) = 0x1111;  // the same position in area4000 must not be sent
    EXPECT_EQ(WriteExchange(4300, 1, 1000), WriteOutcome::ReplyArrived);
    EXPECT_EQ(fake.line.written.back(),
              WithCrc({0x01, 0x10, 0x10, 0xCC, 0x00, 0x01, 0x02, 0xBE, 0xEF}));

    // From this area each register goes out as four bytes: 2.0f is 0x40000000 and -1.0f is
    // 0xBF800000, so a quantity of 2 has a byte count of 8.
    registerImage.SetFloat(7647, 2.0f);
    registerImage.SetFloat(7648, -1.0f);
    EXPECT_EQ(WriteExchange(7647, 2, 500), WriteOutcome::ReplyArrived);
    EXPECT_EQ(fake.line.written.back(), WithCrc({0x01, 0x10, 0x1D, 0xDF, 0x00, 0x02, 0x08, 0x40,
                                                 0x00, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00}));
}

TEST_F(ExchangeTest, ExceptionReplyToAWriteShowsTheMessage) {
    // An exception reply has only 5 bytes, fewer than an acknowledgement's 8, so it is reported
    // like silence and its code is not told to the operator.
    AnswerWith(WithCrc({0x01, 0x90, 0x03}));
    EXPECT_EQ(WriteExchange(4025, 4, 500), WriteOutcome::TooFewBytes);
    EXPECT_EQ(OnlyBox().text, "Error de Comunicaciones");
    EXPECT_EQ(modbusLink().PendingBytes(), 0) << "a write empties the queue in any case";
}

TEST_F(ExchangeTest, RequestGoesOutWithRtsRaisedAroundIt) {
    AnswerWith(ReadReply(1, {1, 2}));
    // The port is still closed here, so the events of opening it come after this line. That is why
    // the last five events are compared and not the whole list.
    fake.line.events.clear();
    ReadExchange(4029, 2, kTypeUnsignedInt, 500);
    const std::vector<std::string> expected = {"purge-in", "rts+", "write", "drain", "rts-"};
    ASSERT_GE(fake.line.events.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(fake.line.events.end() - 5, fake.line.events.end()),
              expected);
}

TEST_F(ExchangeTest, LateReplyDoesNotSpoilTheNextRead) {
    // The first reply comes after the exchange gave up; it is still there when the next
    // request goes out, and must not be read as part of the next reply.
    AnswerWith(ReadReply(1, {9, 9, 9, 9}), 700'000);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    clock.AdvanceUs(500'000);
    // All 13 bytes of the late reply wait in the queue. Without the purge before the next request
    // they would come first, and 9 would be stored in place of 80.
    ASSERT_EQ(modbusLink().PendingBytes(), 13);
    AnswerWith(ReadReply(1, {80, 20, 630, 2200}));
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4025), 80u);
}

TEST_F(ExchangeTest, SecondWriteIsJudgedByItsOwnReply) {
    // The display acknowledges the first write late and ignores the second: the second must
    // not pass on the first one's acknowledgement.
    fake.line.onWrite = [this](const Bytes& request) {
        // At 600 ms the acknowledgement misses the 500 ms wait; the advance by 200 ms then puts it
        // in the queue before the second write. With no handler set, that stale frame is all the
        // second write could find.
        fake.line.Arrive(WriteReply(request), 600'000);
    };
    EXPECT_EQ(WriteExchange(4025, 4, 500), WriteOutcome::TooFewBytes);
    clock.AdvanceUs(200'000);
    fake.line.onWrite = nullptr;
    boxes.Clear();
    EXPECT_EQ(WriteExchange(4029, 2, 500), WriteOutcome::TooFewBytes);
    EXPECT_EQ(OnlyBox().text, "Error de Comunicaciones");
}

// An adapter that hears its own transmission: the request comes back in front of the reply.
TEST_F(ExchangeTest, OurOwnEchoIsSkippedBeforeCountingAndChecking) {
    // The echo arrives at once and the reply 10 ms later, both in one queue. Byte 1 of the request
    // is the function code, which picks the kind of reply.
    fake.line.onWrite = [this](const Bytes& request) {
        fake.line.Arrive(request);
        if (request[1] == 3)
            fake.line.Arrive(ReadReply(1, {80, 20, 630, 2200}), 10'000);
        else
            fake.line.Arrive(WriteReply(request), 10'000);
    };
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4028), 2200u);
    EXPECT_EQ(WriteExchange(4025, 4, 500), WriteOutcome::ReplyArrived);
    EXPECT_TRUE(boxes.Boxes().empty());

    // Behind the echo, nothing: an absent display is absent, for a read and for a write
    // (whose echo alone is at least seven bytes).
    fake.line.onWrite = [this](const Bytes& request) { fake.line.Arrive(request); };
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    // The echo of this write has 17 bytes (9 and four values of two bytes). If it were counted as
    // received it would look like an answer, so it has to be dropped before the length is judged.
    EXPECT_EQ(WriteExchange(4025, 4, 500), WriteOutcome::TooFewBytes);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

TEST_F(ExchangeTest, EchoSkippingLeavesRepliesThatOnlyResembleTheRequest) {
    // A write's acknowledgement repeats the request's first six bytes; it is no echo.
    fake.line.onWrite = [this](const Bytes& request) { fake.line.Arrive(WriteReply(request)); };
    // The request has 41 bytes (9 + 2 * 16) and its acknowledgement 8, equal in the first six.
    // Skipping on a matching start alone would throw the real answer away.
    EXPECT_EQ(WriteExchange(4006, 16, 500), WriteOutcome::ReplyArrived);
    // Bytes that stop short of the whole request count as they are, and stay readable.
    fake.line.onWrite = [this](const Bytes& request) {
        // Five of the request's eight bytes come back. As the match is incomplete they are not
        // skipped, and as they are too few they stay queued, where ReceiveFrame can still fetch
        // all five.
        fake.line.Arrive(Bytes(request.begin(), request.begin() + 5));
    };
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    EXPECT_EQ(modbusLink().PendingBytes(), 5);
    EXPECT_EQ(modbusLink().ReceiveFrame(), 5);
}

TEST_F(ExchangeTest, AWriteIsAnsweredOnlyByTheDisplaysOwnFunction16Reply) {
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&)> answer;
        WriteOutcome outcome;
    };
    // What decides here is the address and the function code: seven strays are enough bytes but
    // start with address 0. An acknowledgement with a damaged CRC still counts as arrived, whereas
    // modbus::Master reports the same frame as BadReply.
    const Case cases[] = {
        {"seven stray bytes", [](const Bytes&) { return Bytes{0, 0xFF, 0x55, 0, 0xFF, 0x55, 0}; },
         WriteOutcome::TooFewBytes},
        {"another device's acknowledgement",
         [](const Bytes& r) {
             Bytes b(r.begin(), r.begin() + 6);
             b[0] = 9;
             return WithCrc(b);
         },
         WriteOutcome::TooFewBytes},
        {"a read reply",
         [](const Bytes&) {
             return ReadReply(1, {1, 2, 3, 4});
         },
         WriteOutcome::TooFewBytes},
        {"the acknowledgement with a bad CRC",
         [](const Bytes& r) {
             Bytes b = WriteReply(r);
             b.back() ^= 0xFF;
             return b;
         },
         WriteOutcome::ReplyArrived},
        {"the acknowledgement", [](const Bytes& r) { return WriteReply(r); },
         WriteOutcome::ReplyArrived},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        // The captures by reference hold because the request is written inside this same turn of
        // the loop, while c is still alive; the next turn replaces the handler.
        fake.line.onWrite = [&](const Bytes& request) { fake.line.Arrive(c.answer(request)); };
        EXPECT_EQ(WriteExchange(4025, 4, 500), c.outcome) << c.what;
        EXPECT_EQ(boxes.Boxes().size(), c.outcome == WriteOutcome::ReplyArrived ? 0u : 1u)
            << c.what;
        EXPECT_EQ(modbusLink().PendingBytes(), 0) << c.what;
    }
}

TEST_F(ExchangeTest, AFrameThatDoesNotGetOutInTimeIsNoRequest) {
    // The termios port fails a write past its deadline; the link then sends nothing more of
    // it and the exchange reports the missing reply.
    AnswerWith(ReadReply(1, {1, 2, 3, 4}));
    fake.line.stuck = true;
    EXPECT_EQ(modbusLink().OpenPort(0, 1, 2), 1);
    std::copy_n(Bytes{1, 3, 0x0F, 0xB9, 0, 4}.begin(), 6, modbusLink().txBuffer.begin());
    // SendFrame returns 0 for a frame that did not get out. RTS must be lowered on this path too,
    // or the adapter would keep the line, and purge-out drops what is still queued for sending.
    EXPECT_EQ(modbusLink().SendFrame(8), 0);
    EXPECT_EQ(fake.line.events.back(), "rts-");
    EXPECT_NE(std::find(fake.line.events.begin(), fake.line.events.end(), "purge-out"),
              fake.line.events.end());
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    // One box in all: the direct SendFrame above raised none, since telling the operator is left
    // to the exchange.
    EXPECT_EQ(OnlyBox().text, "Error de Comunicaciones");
}

TEST_F(ExchangeTest, DeviceVanishingMidSessionIsACommunicationError) {
    AnswerWith(ReadReply(1, {1, 2, 3, 4}));
    ASSERT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    // The port was opened by the first exchange and stays marked as open, so the loss shows as
    // missing replies and not as PortNotOpen. The slot keeps the 1 from the reply that did arrive.
    fake.line.vanished = true;
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    EXPECT_EQ(WriteExchange(4025, 4, 500), WriteOutcome::TooFewBytes);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(registerImage.Value(4025), 1u);
}

}  // namespace
