// The companion through serial servers that speak RFC 2217, nobody's here: ser2net and the
// example server of python3-serial, each on the loopback in front of the simulated display's
// pty. The PC sets the server's line, so a change of the display's own line is followed. And
// servers scripted here that refuse the option or set another speed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "sim/Display.h"
#include "sim/PtyHost.h"
#include "support/Background.h"
#include "support/LoopbackPeer.h"
#include "support/Processes.h"

namespace {

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
        .string();
}

// A port of the loopback free now (bound and let go: the server started next takes it).
int FreePort() {
    sockaddr_in address{};
    const int fd = testsupport::ListenOnLoopback(1, address);
    close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port) {
    return testsupport::PollUntil(
        [port] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            const bool connected =
                connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            return connected;
        },
        10000);
}

constexpr const char* kExampleServer = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";

class ThroughASerialServer : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host.Open(link, error)) << error;
        host.Start();
        const int port = FreePort();
        url = "rfc2217://127.0.0.1:" + std::to_string(port);
        if (GetParam() == "ser2net") {
            if (!std::filesystem::exists("/usr/sbin/ser2net"))
                FAIL() << "ser2net is not installed (bash tools/deps.sh installs it)";
            std::ofstream(config) << "connection: &display\n"
                                  << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                                  << "  connector: serialdev," << link << ",9600n81,local\n";
            server = std::make_unique<testsupport::Background>(
                std::vector<std::string>{"/usr/sbin/ser2net", "-n", "-u", "-c", config});
        } else {
            if (!std::filesystem::exists(kExampleServer))
                FAIL() << "python3-serial's example server is not installed (bash tools/deps.sh)";
            server = std::make_unique<testsupport::Background>(std::vector<std::string>{
                "/usr/bin/python3", std::string(HT527X_PEERS) + "/rfc2217_example_server.py",
                kExampleServer, "-p", std::to_string(port), link});
        }
        ASSERT_TRUE(Accepts(port)) << GetParam() << " does not listen";
    }
    void TearDown() override {
        server.reset();
        host.Stop();
        std::filesystem::remove(config);
    }
    testsupport::Finished Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {HT527X_CLI_PROGRAM, "--port", url});
        return testsupport::RunToEnd(arguments);
    }

    const std::string link = TempPath("ht527x-rfc2217-line");
    // ser2net reads a file as YAML by its name's ending.
    const std::string config = TempPath("ht527x-ser2net") + ".yaml";
    sim::Display display;
    sim::PtyHost host{display};
    std::unique_ptr<testsupport::Background> server;
    std::string url;
};

TEST_P(ThroughASerialServer, ReadBackUpAndRestore) {
    const testsupport::Finished read = Cli({"read", "4025", "4"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "4025 80\n4026 20\n4027 630\n4028 2200\n");
    const std::string backup = TempPath("ht527x-rfc2217-backup.json");
    const testsupport::Finished saved = Cli({"backup", backup});
    ASSERT_EQ(saved.status, 0) << saved.err;
    display.SetRegister(4025, 55);
    const testsupport::Finished restored = Cli({"restore", backup});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(display.Register(4025), 80u);
    std::filesystem::remove(backup);
}

// The display moves to another line and the server's line follows it: 8n1, 8n2, 8o1. A pty
// cannot carry even parity, and it shows odd parity only by PARODD, which a server setting no
// parity may leave behind: odd comes last. The example server fails to set one stop bit on a
// pty once odd parity is set, so it is taken through 8n1 and 8n2 only.
TEST_P(ThroughASerialServer, TheDisplaysOwnLineIsFollowed) {
    struct Line {
        const char* framing;
        const char* speed;
        int framingCode;
        int speedCode;
    };
    const std::vector<Line> lines =
        GetParam() == "ser2net"
            ? std::vector<Line>{{"8n1", "19200", 0, 4}, {"8n2", "4800", 1, 1}, {"8o1", "9600", 3, 2}}
            : std::vector<Line>{{"8n1", "19200", 0, 4}, {"8n2", "4800", 1, 1}, {"8n2", "9600", 1, 2}};
    Line now = {"8n2", "9600", 1, 2};
    for (const Line& next : lines) {
        SCOPED_TRACE(next.framing + std::string(" ") + next.speed);
        const testsupport::Finished moved =
            Cli({"--framing", now.framing, "--speed", now.speed, "write", "4000", "1",
                 std::to_string(next.framingCode), std::to_string(next.speedCode),
                 "--with-serial"});
        ASSERT_EQ(moved.status, 0) << moved.err;
        EXPECT_EQ(display.FramingCode(), next.framingCode);
        EXPECT_EQ(display.SpeedCode(), next.speedCode);
        const testsupport::Finished read =
            Cli({"--framing", next.framing, "--speed", next.speed, "read", "4000", "3"});
        EXPECT_EQ(read.out, "4000 1\n4001 " + std::to_string(next.framingCode) + "\n4002 " +
                                std::to_string(next.speedCode) + "\n")
            << read.err;
        now = next;
    }
}

// 0xFF is Telnet's escape and 0x0D its line end: both go through a frame untouched, in the
// request (a value written) and in the reply (the value read back).
TEST_P(ThroughASerialServer, BytesFFAnd0DPassBothWays) {
    const testsupport::Finished write = Cli({"write", "4301", "65293"});  // 0xFF0D
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(display.Register(4301), 0xFF0Du);
    display.SetRegister(4307, 0x0DFF);
    const testsupport::Finished read = Cli({"read", "4301", "7"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("4301 65293\n"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("4307 3583\n"), std::string::npos) << read.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, ThroughASerialServer, ::testing::Values("ser2net", "example"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == "ser2net" ? std::string("Ser2net")
                                                            : std::string("Pyserial");
                         });

// Telnet's bytes as the scripted servers below speak them.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWill = 251, kSb = 250, kSe = 240;

std::vector<std::uint8_t> Answer(std::uint8_t command, std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> bytes = {kIac, kSb, 44, command};
    bytes.insert(bytes.end(), value.begin(), value.end());
    bytes.insert(bytes.end(), {kIac, kSe});
    return bytes;
}

TEST(ScriptedSerialServer, OneThatRefusesTheOptionIsNoWayToTheDisplay) {
    testsupport::LoopbackPeer peer;
    auto run = std::async(std::launch::async, [&] {
        return testsupport::RunToEnd(
            {HT527X_CLI_PROGRAM, "--port", peer.Url("rfc2217"), "read", "4025", "1"});
    });
    ASSERT_TRUE(peer.Accept(5000));
    EXPECT_EQ(peer.Receive(15).size(), 15u) << "WILL and DO BINARY, SGA both ways, WILL 44";
    peer.Send({kIac, kDo, 0, kIac, kWill, 0, kIac, kDont, 44});
    const testsupport::Finished done = run.get();
    EXPECT_EQ(done.status, 1);
    EXPECT_NE(done.err.find("the serial server refuses the COM-PORT-OPTION"), std::string::npos)
        << done.err;
}

TEST(ScriptedSerialServer, OneThatSetsAnotherSpeedStopsTheCompanionNamingIt) {
    testsupport::LoopbackPeer peer;
    auto run = std::async(std::launch::async, [&] {
        return testsupport::RunToEnd(
            {HT527X_CLI_PROGRAM, "--port", peer.Url("rfc2217"), "read", "4025", "1"});
    });
    ASSERT_TRUE(peer.Accept(5000));
    EXPECT_EQ(peer.Receive(15).size(), 15u);
    peer.Send({kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 3, kIac, kWill, 3, kIac, kDo, 44});
    // Speed, data size, parity and stop size asked: 10 + 7 + 7 + 7 bytes.
    const std::vector<std::uint8_t> asked = peer.Receive(31);
    ASSERT_EQ(asked.size(), 31u);
    EXPECT_EQ(std::vector<std::uint8_t>(asked.begin(), asked.begin() + 10),
              (std::vector<std::uint8_t>{kIac, kSb, 44, 1, 0, 0, 0x25, 0x80, kIac, kSe}))
        << "SET-BAUDRATE 9600";
    std::vector<std::uint8_t> answers = Answer(101, {0, 0, 0x4B, 0x00});  // 19200
    for (const auto& more : {Answer(102, {8}), Answer(103, {1}), Answer(104, {2})})
        answers.insert(answers.end(), more.begin(), more.end());
    peer.Send(answers);
    const testsupport::Finished done = run.get();
    EXPECT_EQ(done.status, 1);
    EXPECT_NE(done.err.find("the serial server set 19200 bit/s, not 9600 bit/s"),
              std::string::npos)
        << done.err;
    EXPECT_TRUE(done.out.empty()) << done.out;
}

}  // namespace
