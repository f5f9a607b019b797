// The link core over both network transports against the simulated display behind its
// simulated gateway, in real time on the loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/Master.h"
#include "platform/Ports.h"
#include "sim/Display.h"
#include "sim/TcpHost.h"
#include "support/Background.h"
#include "support/LoopbackPeer.h"
#include "support/Processes.h"

namespace {

std::unique_ptr<modbus::Master> MasterOn(const std::string& url, std::uint32_t turnaroundMs = 250) {
    return std::make_unique<modbus::Master>(platform::OpenPort(*platform::ParsePort(url)), 1,
                                            modbus::Timing{1, 9600, turnaroundMs});
}

class GatewayLink : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.Listen(std::string(GetParam()) + "://127.0.0.1:0", error)) << error;
        host.SetLog([this](const std::string& line) { log += line + "\n"; });
        host.Start();
    }
    void TearDown() override { host.Stop(); }

    sim::Display display;
    sim::TcpHost host{display};
    std::string log;
};

}  // namespace

// 16-bit and 32-bit blocks read and written, the display's quantity of four-byte values carried
// unchanged, each exchange answered as the display answers it.
TEST_P(GatewayLink, ReadsAndWritesEveryKindOfBlock) {
    ASSERT_EQ(host.Address().rfind(std::string(GetParam()) + "://127.0.0.1:", 0), 0u);
    const std::unique_ptr<modbus::Master> master = MasterOn(host.Address());
    ASSERT_TRUE(master->IsOpen());
    std::vector<std::uint32_t> values;
    ASSERT_TRUE(master->ReadBlock(4025, 4, values));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{80, 20, 630, 2200}));
    const std::vector<std::uint32_t> brightness = {60, 10};
    ASSERT_TRUE(master->WriteBlock(4025, brightness));
    ASSERT_TRUE(master->ReadBlock(4025, 2, values));
    EXPECT_EQ(values, brightness);
    const std::vector<std::uint32_t> alarms = {0x40490FDB, 0x3F800000};
    ASSERT_TRUE(master->WriteBlock(7610, alarms));
    ASSERT_TRUE(master->ReadBlock(7610, 2, values));
    EXPECT_EQ(values, alarms);
    // Another address on the gateway's line: nobody answers, and the next one still works.
    master->SetAddress(9);
    EXPECT_EQ(master->ReadBlock(4025, 2, values).result, modbus::Result::NoAnswer);
    master->SetAddress(1);
    EXPECT_TRUE(master->ReadBlock(4025, 2, values));
    EXPECT_NE(log.find("== connected: 127.0.0.1:"), std::string::npos) << log;
}

// A connection the gateway dropped (here: the host closed it and serves again) is said once and
// made again by the next exchange, which then goes through.
TEST_P(GatewayLink, TheNextExchangeConnectsAgainAfterTheGatewayDroppedTheConnection) {
    const std::unique_ptr<modbus::Master> master = MasterOn(host.Address(), 50);
    std::vector<std::uint32_t> values;
    ASSERT_TRUE(master->ReadBlock(4025, 4, values));
    host.Stop();  // closes the client's connection
    host.Start();
    testing::internal::CaptureStderr();
    const modbus::Outcome again = master->ReadBlock(4025, 4, values);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(again) << modbus::Describe(again) << "\n" << said << log;
    EXPECT_NE(said.find("dropped: closed by the gateway; the next exchange connects again"),
              std::string::npos)
        << said;
    // Two connections in all: the first, and the one made again.
    EXPECT_NE(log.find("== connected"), log.rfind("== connected")) << log;
}

// The fault switches work behind a gateway too; a Modbus TCP gateway passes on an exception
// and drops an answer whose CRC is wrong, which then never arrives.
TEST_P(GatewayLink, FaultSwitchesServeAsOnAPty) {
    const bool modbusTcp = std::string(GetParam()) == "mbtcp";
    const struct {
        sim::Fault fault;
        modbus::Result tcp, mbtcp;
    } cases[] = {
        {sim::Fault::Exception, modbus::Result::Exception, modbus::Result::Exception},
        {sim::Fault::BadCrc, modbus::Result::BadReply, modbus::Result::NoAnswer},
        {sim::Fault::NoAnswer, modbus::Result::NoAnswer, modbus::Result::NoAnswer},
    };
    const std::unique_ptr<modbus::Master> master = MasterOn(host.Address(), 30);
    for (const auto& c : cases) {
        display.ClearFaults();
        display.AddFault(sim::FaultSwitch(c.fault));
        std::vector<std::uint32_t> values;
        EXPECT_EQ(master->ReadBlock(4025, 4, values).result, modbusTcp ? c.mbtcp : c.tcp)
            << sim::FaultName(c.fault);
    }
    display.ClearFaults();
    std::vector<std::uint32_t> values;
    EXPECT_TRUE(master->ReadBlock(4025, 4, values));
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, GatewayLink, testing::Values("tcp", "mbtcp"));

// A gateway that takes the connection and never answers: no answer within the allowance.
TEST(SilentGateway, GivesNoAnswerWithinTheWait) {
    testsupport::LoopbackPeer peer;
    for (const char* scheme : {"tcp", "mbtcp"}) {
        const std::unique_ptr<modbus::Master> master = MasterOn(peer.Url(scheme), 30);
        ASSERT_TRUE(peer.Accept());
        std::vector<std::uint32_t> values;
        EXPECT_EQ(master->ReadBlock(4025, 4, values).result, modbus::Result::NoAnswer) << scheme;
        EXPECT_EQ(peer.Receive(8).size(), 8u) << scheme;  // the request did go out
    }
}

// The program itself: it says where it listens (a free port when 0 is asked for), serves the
// display there and logs each frame as on a pty; an address that is none is refused.
TEST(SimProgram, ListensAsAGatewayAndLogsEveryFrame) {
    testsupport::Background sim({HT527X_SIM_PROGRAM, "--listen", "mbtcp://127.0.0.1:0"});
    ASSERT_TRUE(sim.Started());
    const std::string first = sim.Line();
    ASSERT_EQ(first.rfind("listening mbtcp://127.0.0.1:", 0), 0u) << first;
    EXPECT_EQ(sim.Line(), "display address 1, 8n2, 9600 bit/s");
    const std::unique_ptr<modbus::Master> master = MasterOn(first.substr(10));
    std::vector<std::uint32_t> values;
    EXPECT_TRUE(master->ReadBlock(4025, 4, values));
    std::string log;
    while (log.find(".. 4 values: 80 20 630 2200") == std::string::npos) {
        const std::string line = sim.Line();
        if (line.empty()) break;
        log += line + "\n";
    }
    EXPECT_NE(log.find("<- 01 03 0F B9 00 04 96 F8 .. read 4025 x4"), std::string::npos) << log;

    const testsupport::Finished wrong =
        testsupport::RunToEnd({HT527X_SIM_PROGRAM, "--listen", "tcp://127.0.0.1:99999"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err,
              "ht527x-sim: --listen: tcp://HOST:PORT: PORT is a number 1 .. 65535, "
              "not 'tcp://127.0.0.1:99999'\n");
}
