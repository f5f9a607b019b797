// The network gateways as ports: how an operator writes them, what goes over the connection,
// and what an operator is told when a gateway refuses, falls silent or drops the connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/Gateway.h"
#include "platform/Ports.h"
#include "support/LoopbackPeer.h"

using namespace platform;
using testsupport::LoopbackPeer;
using testsupport::PollUntil;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A read of 4025 x4 at address 1 as RTU, and the display's answer.
const Bytes kRequest = {0x01, 0x03, 0x0F, 0xB9, 0x00, 0x04, 0x96, 0xF8};
const Bytes kAnswer = {0x01, 0x03, 0x08, 0x00, 0x50, 0x00, 0x14,
                       0x02, 0x76, 0x08, 0x98, 0x13, 0xD9};

Bytes Drain(Transport& port) {
    Bytes got(512);
    const long n = port.Read(got.data(), got.size());
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return got;
}

}  // namespace

TEST(GatewayAddress, IsReadStrictly) {
    const struct {
        const char* written;
        bool good;
        GatewayProtocol protocol;
        const char* host;
        int port;
    } cases[] = {
        {"tcp://192.0.2.7:4001", true, GatewayProtocol::RtuOverTcp, "192.0.2.7", 4001},
        {"mbtcp://gw-3.plant.example:502", true, GatewayProtocol::ModbusTcp, "gw-3.plant.example",
         502},
        {"tcp://[::1]:5020", true, GatewayProtocol::RtuOverTcp, "::1", 5020},
        {"tcp://host:65535", true, GatewayProtocol::RtuOverTcp, "host", 65535},
        {"tcp://host:0", false, {}, "", 0},
        {"tcp://host:65536", false, {}, "", 0},
        {"tcp://host:+80", false, {}, "", 0},
        {"tcp://host:", false, {}, "", 0},
        {"tcp://host", false, {}, "", 0},
        {"tcp://:502", false, {}, "", 0},
        {"tcp://a;rm -rf ~:502", false, {}, "", 0},
        {"tcp://user@host:502", false, {}, "", 0},
        {"tcp://$(reboot):502", false, {}, "", 0},
        {"tcp://-host:502", false, {}, "", 0},
        {"tcp://[::1:502", false, {}, "", 0},
        {"udp://host:502", false, {}, "", 0},
    };
    for (const auto& c : cases) {
        std::string why;
        const std::optional<GatewayAddress> address = ParseGateway(c.written, &why);
        ASSERT_EQ(address.has_value(), c.good) << c.written;
        if (!c.good) {
            EXPECT_FALSE(why.empty()) << c.written;
            continue;
        }
        EXPECT_EQ(address->protocol, c.protocol) << c.written;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

TEST(GatewayAddress, NamesAPortAnywhereAPortIsNamed) {
    const std::optional<PortName> tcp = ParsePort("tcp://127.0.0.1:5020");
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->kind, PortKind::Tcp);
    EXPECT_EQ(tcp->Label(), "tcp://127.0.0.1:5020");

    setenv("HT527X_COM3", "mbtcp://192.0.2.7:502", 1);
    const PortName com3 = ComPort(2);
    unsetenv("HT527X_COM3");
    EXPECT_EQ(com3.kind, PortKind::ModbusTcp);
    EXPECT_EQ(com3.Label(), "COM3 (mbtcp://192.0.2.7:502)");

    std::string refusal;
    EXPECT_FALSE(ParsePort("tcp://192.0.2.7:99999", &refusal));
    EXPECT_EQ(refusal, "tcp://HOST:PORT: PORT is a number 1 .. 65535, not 'tcp://192.0.2.7:99999'");
    EXPECT_FALSE(ParsePort("gateway", &refusal));
    EXPECT_NE(refusal.find(", tcp://HOST:PORT"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("mbtcp://HOST:PORT"), std::string::npos) << refusal;

    // One line, whichever protocol or spelling of the host reaches it.
    EXPECT_EQ(LineOf(*ParsePort("tcp://GW.example:4001")),
              LineOf(*ParsePort("mbtcp://gw.example:4001")));
    EXPECT_NE(LineOf(*ParsePort("tcp://gw.example:4001")),
              LineOf(*ParsePort("tcp://gw.example:4002")));
}

TEST(GatewayConnection, ARefusingGatewayIsNamedWithHostPortAndReason) {
    LoopbackPeer peer;
    const std::string url = peer.Url("tcp");
    peer.Refuse();
    EXPECT_EQ(OpenPort(*ParsePort(url)), nullptr);
    const PortCheck why = LastOpenFailure();
    EXPECT_EQ(why.state, PortState::Unreachable);
    EXPECT_EQ(DescribePortCheck(why), "cannot connect to 127.0.0.1 port " +
                                          std::to_string(peer.Port()) + ": connection refused");
    EXPECT_EQ(CheckPort(*ParsePort(url)).state, PortState::Unreachable);
}

TEST(GatewayConnection, AnAcceptingGatewayIsReadyAndTakesNoLineSettings) {
    LoopbackPeer peer;
    const PortCheck check = CheckPort(*ParsePort(peer.Url("mbtcp")));
    EXPECT_EQ(check.state, PortState::Ready);
    EXPECT_EQ(DescribePortCheck(check), "ready: the gateway accepts a connection");
    std::unique_ptr<Transport> port = OpenPort(*ParsePort(peer.Url("tcp")));
    ASSERT_NE(port, nullptr);
    const TransportCapabilities capabilities = port->Capabilities();
    EXPECT_FALSE(capabilities.lineSettings || capabilities.rts || capabilities.exclusive);
    EXPECT_TRUE(capabilities.network);
    EXPECT_TRUE(port->Configure({115200, true, Parity::Odd, 1}));
}

// Over tcp:// the frame goes as it is; a gateway that closes mid-reply leaves what came, the
// drop is said once, and the next write connects again.
TEST(GatewayConnection, RtuFramesPassUnchangedAndADroppedConnectionIsMadeAgain) {
    LoopbackPeer peer;
    std::unique_ptr<Transport> port = OpenPort(*ParsePort(peer.Url("tcp")));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(port->Write(kRequest.data(), kRequest.size()), 8);
    EXPECT_EQ(peer.Receive(8), kRequest);
    EXPECT_EQ(port->BytesWaiting(), 0);  // a silent gateway: nothing, and no wait

    peer.Send({kAnswer.begin(), kAnswer.begin() + 6});
    peer.Hang();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(PollUntil([&] { return port->BytesWaiting() == 6 && !port->WaitTransmitted(); }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("connection to 127.0.0.1 port " + std::to_string(peer.Port()) +
                        " dropped: closed by the gateway; the next exchange connects again"),
              std::string::npos)
        << said;
    EXPECT_EQ(Drain(*port), Bytes(kAnswer.begin(), kAnswer.begin() + 6));

    ASSERT_EQ(port->Write(kRequest.data(), kRequest.size()), 8);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Receive(8), kRequest);
    peer.Send(kAnswer);
    ASSERT_TRUE(PollUntil([&] { return port->BytesWaiting() == 13; }));
    EXPECT_EQ(Drain(*port), kAnswer);
}

// Over mbtcp:// the request goes as header and PDU with the address as unit id and no CRC; only
// the reply with the request's transaction id comes up, as an RTU frame with its CRC.
TEST(GatewayConnection, ModbusTcpWrapsRequestsAndTakesOnlyTheMatchingReply) {
    LoopbackPeer peer;
    std::unique_ptr<Transport> port = OpenPort(*ParsePort(peer.Url("mbtcp")));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(peer.Accept());
    for (std::uint8_t transaction = 1; transaction <= 2; ++transaction) {
        port->Purge(true, true);
        ASSERT_EQ(port->Write(kRequest.data(), kRequest.size()), 8);
        const Bytes sent = peer.Receive(12);
        EXPECT_EQ(sent, (Bytes{0x00, transaction, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x0F, 0xB9,
                               0x00, 0x04}));
        Bytes stale = {0x00, static_cast<std::uint8_t>(transaction + 7), 0, 0, 0x00, 0x0B};
        Bytes reply = {0x00, transaction, 0, 0, 0x00, 0x0B};
        stale.insert(stale.end(), kAnswer.begin(), kAnswer.end() - 2);
        reply.insert(reply.end(), kAnswer.begin(), kAnswer.end() - 2);
        // The reply arrives split, behind a reply to some other request.
        peer.Send(stale);
        peer.Send({reply.begin(), reply.begin() + 4});
        EXPECT_TRUE(PollUntil([&] { return port->BytesWaiting() == 0; }));
        peer.Send({reply.begin() + 4, reply.end()});
        ASSERT_TRUE(PollUntil([&] { return port->BytesWaiting() == 13; }));
        EXPECT_EQ(Drain(*port), kAnswer);
    }
    // A header that cannot begin a reply is no Modbus TCP: named, and the connection dropped.
    port->Purge(true, true);
    ASSERT_EQ(port->Write(kRequest.data(), kRequest.size()), 8);
    EXPECT_EQ(peer.Receive(12).size(), 12u);
    testing::internal::CaptureStderr();
    peer.Send({0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    EXPECT_TRUE(PollUntil([&] { return port->ReplyFault() == "MBAP length 0"; }));
    EXPECT_TRUE(port->ConnectionLost());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(port->Write(kRequest.data(), kRequest.size()), 8);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Receive(12).size(), 12u);
    EXPECT_EQ(port->ReplyFault(), "") << "a new request starts afresh";
    // A frame whose CRC is wrong is no request: nothing goes out.
    Bytes broken = kRequest;
    broken.back() ^= 1;
    EXPECT_EQ(port->Write(broken.data(), broken.size()), -1);
    EXPECT_TRUE(peer.Receive(1, 50).empty());
}

// A gateway whose queue of connections is full lets a connect hang: it is given up at the
// bound, with the reason named.
TEST(GatewayConnection, AConnectThatHangsIsGivenUpAtItsBound) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const PortName name = *ParsePort("tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    std::vector<std::unique_ptr<Transport>> queued;
    // Nobody accepts: the first connections fill the queue, then one hangs.
    for (int i = 0; i < 4 && (queued.empty() || queued.back()); ++i)
        queued.push_back(OpenPort(name));
    close(listener);
    ASSERT_EQ(queued.back(), nullptr);
    const PortCheck why = LastOpenFailure();
    EXPECT_EQ(DescribePortCheck(why), "cannot connect to 127.0.0.1 port " +
                                          std::to_string(ntohs(address.sin_port)) +
                                          ": no answer within 2 s");
}

// The lookup of a gateway's name waits no longer than the connect's bound, and a stop (Ctrl-C)
// ends it at once.
TEST(GatewayConnection, AStopEndsTheLookupOfAName) {
    SetGatewayStopCheck([] { return true; });
    const std::unique_ptr<Transport> port = OpenPort(*ParsePort("tcp://gateway.invalid:4001"));
    SetGatewayStopCheck(nullptr);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(DescribePortCheck(LastOpenFailure()),
              "cannot connect to gateway.invalid port 4001: stopped");
}

// The link's claim on a line waits for a check of it still connecting (a gateway that hangs,
// which the claim makes give up), and the check then says the line is this program's: the
// link's own connection is never raced by a check.
TEST(LineClaims, AClaimWaitsForACheckOfItsLineWhichThenSaysTheLinkHasIt) {
    testsupport::SilentListener hanging;
    const PortName name = *ParsePort("tcp://127.0.0.1:" + std::to_string(hanging.Port()));
    const std::string line = LineOf(name);
    auto check = std::async(std::launch::async, [&] { return CheckPortBeside(name); });
    ASSERT_TRUE(testsupport::PollUntil([&] { return ChecksUnderWay(line) == 1; }));
    ClaimLine(line);  // waits for the check, which gives its connect up
    EXPECT_EQ(ChecksUnderWay(line), 0);
    const PortCheck result = check.get();
    EXPECT_EQ(result.state, PortState::Busy);
    EXPECT_EQ(result.holderPid, getpid());
    // While claimed, a new check does not touch the line at all.
    EXPECT_EQ(CheckPortBeside(name).state, PortState::Busy);
    ReleaseLine(line);
}
