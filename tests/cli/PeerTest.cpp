// The companion against peers nobody here wrote, on the loopback only: socat as a transparent
// gateway bridging TCP to the simulated display's pty, and a Modbus TCP server written with
// Debian's python3-pymodbus holding the display's 16-bit blocks. Both come from
// tools/deps.sh; a missing one fails the test rather than skipping it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Ports.h"
#include "sim/Display.h"
#include "sim/PtyHost.h"
#include "support/Background.h"
#include "support/LoopbackPeer.h"
#include "support/Processes.h"

namespace {

// A port nobody listens on now (the peer is told to listen there).
int FreePort() {
    testsupport::LoopbackPeer probe;
    return probe.Port();
}

// True once a peer listens on the loopback port: it cannot be bound any more. Nothing connects,
// so the peer is not disturbed.
bool Listening(int port) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool taken = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                       errno == EADDRINUSE;
    close(probe);
    return taken;
}

bool Accepts(const std::string& url) {
    return platform::CheckPort(*platform::ParsePort(url)).state == platform::PortState::Ready;
}

testsupport::Finished Cli(const std::string& port, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {HT527X_CLI_PROGRAM, "--port", port});
    return testsupport::RunToEnd(arguments);
}

}  // namespace

TEST(Peers, SocatIsATransparentGatewayToTheDisplaysPty) {
    ASSERT_EQ(access("/usr/bin/socat", X_OK), 0) << "socat is missing: bash tools/deps.sh";
    sim::Display display;
    sim::PtyHost host(display);
    std::string error;
    ASSERT_TRUE(host.Open("", error)) << error;
    host.Start();
    const int number = FreePort();
    const std::string port = std::to_string(number);
    // The pty at the display's line, 8n2 9600, as a gateway's serial side would be set; a
    // connection at a time, each child gone at once when its client goes (-t 0).
    testsupport::Background socat({"/usr/bin/socat", "-t", "0",
                                   "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr,fork",
                                   "FILE:" + host.DevicePath() + ",raw,echo=0,b9600,cs8,cstopb=1"});
    ASSERT_TRUE(socat.Started());
    const std::string url = "tcp://127.0.0.1:" + port;
    ASSERT_TRUE(testsupport::PollUntil([&] { return Listening(number); }, 5000));

    const testsupport::Finished read = Cli(url, {"read", "4025", "4"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "4025 80\n4026 20\n4027 630\n4028 2200\n");
    EXPECT_EQ(Cli(url, {"write", "4026", "33"}).status, 0);
    EXPECT_EQ(display.Register(4026), 33u);
    host.Stop();
}

TEST(Peers, APymodbusServerIsReadAndWrittenThroughModbusTcp) {
    const std::string port = std::to_string(FreePort());
    testsupport::Background server(
        {"/usr/bin/python3", std::string(HT527X_PEERS) + "/modbus_tcp_server.py", port});
    ASSERT_TRUE(server.Started());
    const std::string url = "mbtcp://127.0.0.1:" + port;
    ASSERT_TRUE(testsupport::PollUntil([&] { return Accepts(url); }, 10000))
        << "no Modbus TCP server on " << url << ": python3-pymodbus is installed by tools/deps.sh";

    EXPECT_EQ(Cli(url, {"read", "4025", "4"}).out, "4025 80\n4026 20\n4027 630\n4028 2200\n");
    EXPECT_EQ(Cli(url, {"write", "4025", "60", "10"}).status, 0);
    EXPECT_EQ(Cli(url, {"read", "4025", "2"}).out, "4025 60\n4026 10\n");

    const testsupport::Finished slaves = Cli(url, {"read", "4300", "60"});
    EXPECT_EQ(slaves.status, 0) << slaves.err;
    EXPECT_EQ(std::count(slaves.out.begin(), slaves.out.end(), '\n'), 60);
    EXPECT_EQ(Cli(url, {"write", "--raw", "4357", "7", "8", "9"}).status, 0);
    EXPECT_EQ(Cli(url, {"read", "4357", "3"}).out, "4357 7\n4358 8\n4359 9\n");
}
