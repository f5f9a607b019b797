// The link against the simulated display over the in-process line, on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/Clock.h"
#include "sim/InProcessLine.h"
#include "sim/LinkFixture.h"

using namespace device;

namespace {

class InProcessLineTest : public ::testing::Test {
  protected:
    InProcessLineTest() { sim::InstallInProcessLine(display); }
    ~InProcessLineTest() override {
        modbusLink().ClosePort();
        sim::RemoveInProcessLine();
    }

    void SetBrightnessInImage(std::uint32_t day, std::uint32_t night) {
        registerImage.Slot(4025) = day;
        registerImage.Slot(4026) = night;
        registerImage.Slot(4027) = 700;
        registerImage.Slot(4028) = 2100;
    }

    platform::VirtualClock clock;
    platform::ScopedClock useClock{clock};
    sim::Display display;
    simtest::LinkOnPort link{"sim"};
};

TEST_F(InProcessLineTest, AWaitTakesNoRealTime) {
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    const auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_EQ(clock.SleptMs(), 500);
    EXPECT_LT(real, std::chrono::milliseconds(100));
    EXPECT_EQ(registerImage.Value(4025), 80u);
    EXPECT_EQ(registerImage.Value(4028), 2200u);
}

TEST_F(InProcessLineTest, SlowLineComesUpShortOnAShortWait) {
    display.SetLine(1, 1, 0);  // 2400 bit/s: the 125-byte reply needs about 578 ms
    linkSettings.baudIndex = 0;
    EXPECT_EQ(ReadExchange(4300, 60, kTypeUnsignedInt, 300), ReadOutcome::TooFewBytes);
    EXPECT_EQ(link.CommunicationErrors(), 1);
    EXPECT_EQ(registerImage.Value(4300), 0u);

    clock.AdvanceUs(1'000'000);  // the operator reads the message; the reply ends meanwhile
    EXPECT_EQ(ReadExchange(4300, 60, kTypeUnsignedInt, 1000), ReadOutcome::Stored);
    EXPECT_EQ(link.CommunicationErrors(), 1);
    EXPECT_EQ(registerImage.Value(4300), 2u);
    EXPECT_EQ(registerImage.Value(4306), 3u);
}

TEST_F(InProcessLineTest, BytesStillOnTheLineSurviveThePurge) {
    sim::FaultSwitch late(sim::Fault::Late);
    late.lateMs = 300;
    display.AddFault(late);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 200), ReadOutcome::TooFewBytes);
    display.ClearFaults();
    // The late reply arrives during the next wait, in front of the next reply: one rejected
    // read, and the line is clean again.
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Rejected);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
}

TEST_F(InProcessLineTest, MismatchedMasterGetsNoAnswer) {
    linkSettings.framing = 0;  // 8n1 against the display's 8n2
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    modbusLink().ClosePort();
    linkSettings.framing = 1;
    linkSettings.baudIndex = 4;  // 19200 against 9600
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    EXPECT_EQ(link.CommunicationErrors(), 2);
    EXPECT_EQ(display.RequestsServed(), 0);
}

struct FaultCase {
    const char* what;
    std::vector<sim::Fault> faults;
    int cutBytes;
    ReadOutcome read;
    WriteOutcome write;
    bool writeCarriedOut;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.what;
}

class FaultTest : public InProcessLineTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, ExchangesShowTheFault) {
    const FaultCase& c = GetParam();
    for (sim::Fault f : c.faults) {
        sim::FaultSwitch fault(f);
        fault.cutBytes = c.cutBytes;
        display.AddFault(fault);
    }

    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), c.read);
    EXPECT_EQ(registerImage.Value(4025), c.read == ReadOutcome::Stored ? 80u : 0u);
    // A rejected reply is told as a missing one.
    const int readErrors = c.read == ReadOutcome::Stored ? 0 : 1;
    EXPECT_EQ(link.CommunicationErrors(), readErrors);

    clock.AdvanceUs(3'000'000);  // anything late has arrived and is purged by the next request
    SetBrightnessInImage(55, 45);
    EXPECT_EQ(WriteExchange(4025, 4, 500), c.write);
    EXPECT_EQ(display.Register(4025), c.writeCarriedOut ? 55u : 80u);
    EXPECT_EQ(link.CommunicationErrors(), readErrors + (c.write == WriteOutcome::TooFewBytes));
    EXPECT_EQ(link.boxes.Boxes().size(), static_cast<std::size_t>(link.CommunicationErrors()));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, FaultTest,
    ::testing::Values(
        FaultCase{"NoAnswer",
                  {sim::Fault::NoAnswer},
                  2,
                  ReadOutcome::TooFewBytes,
                  WriteOutcome::TooFewBytes,
                  false},
        FaultCase{"BadCrc",
                  {sim::Fault::BadCrc},
                  2,
                  ReadOutcome::Rejected,
                  WriteOutcome::ReplyArrived,
                  true},
        // 5 bytes: too few for either.
        FaultCase{"Exception",
                  {sim::Fault::Exception},
                  2,
                  ReadOutcome::TooFewBytes,
                  WriteOutcome::TooFewBytes,
                  false},
        FaultCase{"TruncatedCrc",
                  {sim::Fault::Truncated},
                  2,
                  ReadOutcome::TooFewBytes,
                  WriteOutcome::TooFewBytes,
                  true},
        // One byte short passes the count, and the CRC check fails.
        FaultCase{"TruncatedByOne",
                  {sim::Fault::Truncated},
                  1,
                  ReadOutcome::Rejected,
                  WriteOutcome::ReplyArrived,
                  true},
        FaultCase{"Late",
                  {sim::Fault::Late},
                  2,
                  ReadOutcome::TooFewBytes,
                  WriteOutcome::TooFewBytes,
                  true},
        // Noise in front: the read fails its check, and the write's answer does not begin
        // with the display's address and function 16.
        FaultCase{"StrayBytes",
                  {sim::Fault::StrayBytes},
                  2,
                  ReadOutcome::Rejected,
                  WriteOutcome::TooFewBytes,
                  true},
        // Well-formed replies that are not the display's answer: a read rejects them all; a
        // write's acknowledgement must begin with the display's address and function 16.
        FaultCase{"OtherAddress",
                  {sim::Fault::OtherAddress},
                  2,
                  ReadOutcome::Rejected,
                  WriteOutcome::TooFewBytes,
                  true},
        FaultCase{"OtherFunction",
                  {sim::Fault::OtherFunction},
                  2,
                  ReadOutcome::Rejected,
                  WriteOutcome::TooFewBytes,
                  true},
        FaultCase{"OtherLength",
                  {sim::Fault::OtherLength},
                  2,
                  ReadOutcome::Rejected,
                  WriteOutcome::ReplyArrived,
                  true},
        // Our own echo is skipped: with the display behind it every exchange passes, and
        // without it the echo alone is no answer.
        FaultCase{
            "Echo", {sim::Fault::Echo}, 2, ReadOutcome::Stored, WriteOutcome::ReplyArrived, true},
        FaultCase{"EchoOfAnAbsentDisplay",
                  {sim::Fault::Echo, sim::Fault::NoAnswer},
                  2,
                  ReadOutcome::TooFewBytes,
                  WriteOutcome::TooFewBytes,
                  false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.what; });

TEST_F(InProcessLineTest, BehindAnEchoingAdapterEveryBlockReadsAndWrites) {
    display.AddFault(sim::FaultSwitch(sim::Fault::Echo));
    for (const RegisterBlock& b :
         {blocks::kDeviceSerial, blocks::kMasterLine, blocks::kDisplayLines, blocks::kClock,
          blocks::kBrightness, blocks::kStatus, blocks::kSlaveDevices, blocks::kAlarmValues,
          blocks::kCoefficients}) {
        EXPECT_EQ(ReadExchange(b.start, b.count, b.type, 1000), ReadOutcome::Stored) << b.start;
        EXPECT_EQ(registerImage.Value(b.start), display.Register(b.start)) << b.start;
        EXPECT_EQ(WriteExchange(b.start, b.count, 1000), WriteOutcome::ReplyArrived) << b.start;
    }
    EXPECT_EQ(link.CommunicationErrors(), 0);
}

TEST_F(InProcessLineTest, FaultsHitOneBlockOrFromTheNthRequestOn) {
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer, blocks::kClock));
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(ReadExchange(4022, 3, kTypeUnsignedInt, 1000), ReadOutcome::TooFewBytes);
    EXPECT_EQ(ReadExchange(4020, 3, kTypeUnsignedInt, 1000), ReadOutcome::TooFewBytes);  // overlaps

    display.ClearFaults();
    sim::FaultSwitch fromSecond(sim::Fault::NoAnswer);
    fromSecond.fromRequest = 2;
    display.AddFault(fromSecond);
    EXPECT_EQ(ReadExchange(4022, 3, kTypeUnsignedInt, 1000), ReadOutcome::Stored);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
}

// The exchange that finds the line gone reports the missing reply and closes the port; the
// next one opens it anew: not there, it ends silently, and back, it reads.
TEST_F(InProcessLineTest, RemovedLineFailsLikeAPulledAdapterAndIsOpenedAnewWhenBack) {
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    sim::RemoveInProcessLine();
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::TooFewBytes);
    EXPECT_EQ(link.CommunicationErrors(), 1);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::PortNotOpen);
    EXPECT_EQ(link.CommunicationErrors(), 1);
    sim::InstallInProcessLine(display);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(linkSettings.isOpen, 1);
}

}  // namespace
