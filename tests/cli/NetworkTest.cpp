// The real ht527x-cli against simulated displays behind simulated gateways on the loopback, in
// real time: backup, diff and restore over both network transports, the display's own line
// through a gateway, many displays at once, and every address of a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Fleet.h"
#include "platform/Ports.h"
#include "sim/Display.h"
#include "sim/TcpHost.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;

// A simulated display behind its own simulated gateway, served on a thread.
struct Gateway {
    explicit Gateway(const std::string& scheme, int address = 1, int speedCode = 2) {
        display.SetLine(address, 1, speedCode);
        std::string error;
        listening = host.Listen(scheme + "://127.0.0.1:0", error);
        host.Start();
    }
    ~Gateway() { host.Stop(); }
    sim::Display display;
    sim::TcpHost host{display};
    bool listening = false;
};

testsupport::Finished Cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), HT527X_CLI_PROGRAM);
    return testsupport::RunToEnd(arguments);
}

fs::path TempFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

// The row of the table that begins with the name; empty when none does.
std::string RowOf(const std::string& table, const std::string& name) {
    const std::size_t at = ("\n" + table).find("\n" + name + " ");
    if (at == std::string::npos) return "";
    return table.substr(at, table.find('\n', at) - at);
}

class OverGateway : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(OverGateway, BackupDiffAndRestoreTheWholeDisplay) {
    Gateway gateway(GetParam());
    ASSERT_TRUE(gateway.listening);
    const std::string port = gateway.host.Address();
    const fs::path dir = TempFolder("ht527x-net");
    const std::string file = (dir / "display.json").string();
    EXPECT_EQ(Cli({"--port", port, "backup", file}).status, 0);
    EXPECT_EQ(Cli({"--port", port, "write", "4026", "33"}).status, 0);
    EXPECT_EQ(gateway.display.Register(4026), 33u);
    const testsupport::Finished diff = Cli({"--port", port, "diff", file});
    EXPECT_EQ(diff.status, 3);
    EXPECT_EQ(diff.out, "brightness: night brightness: file 20, display 33\n");
    EXPECT_EQ(Cli({"--port", port, "restore", file}).status, 0);
    EXPECT_EQ(gateway.display.Register(4026), 20u);
    EXPECT_EQ(Cli({"--port", port, "diff", file}).out, "no differences\n");
    fs::remove_all(dir);
}

// A gateway's serial side stays where it is: the display's framing and speed are not moved
// through it; its address is, and the command follows it.
TEST_P(OverGateway, TheDisplaysLineMovesOnlyInItsAddress) {
    Gateway gateway(GetParam());
    ASSERT_TRUE(gateway.listening);
    const std::string port = gateway.host.Address();
    const testsupport::Finished speed =
        Cli({"--port", port, "write", "4000", "1", "1", "4", "--with-serial"});
    EXPECT_EQ(speed.status, 2);
    EXPECT_NE(speed.err.find(port + " is a network gateway: its serial side keeps its own framing "
                                    "and speed"),
              std::string::npos)
        << speed.err;
    EXPECT_NE(speed.err.find("nothing was written"), std::string::npos);
    EXPECT_EQ(gateway.display.SpeedCode(), 2);

    const testsupport::Finished address =
        Cli({"--port", port, "write", "4000", "9", "1", "2", "--with-serial"});
    EXPECT_EQ(address.status, 0) << address.err;
    EXPECT_EQ(address.out, "serial: the display now answers on 8n2 9600, address 9\n");
    EXPECT_EQ(gateway.display.Address(), 9);
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, OverGateway, testing::Values("tcp", "mbtcp"));

// Two gateways, two displays behind the first (one of them missing): the lines run at the same
// time, the displays of one line one after another; the one that fails fails alone.
TEST(Fleet, BacksUpAndComparesEveryDisplayLineByLine) {
    Gateway north("tcp", 1), south("mbtcp", 2);
    ASSERT_TRUE(north.listening && south.listening);
    const fs::path dir = TempFolder("ht527x-fleet");
    const fs::path fleet = dir / "fleet.json";
    WriteText(fleet, R"({"displays": [
        {"name": "north-1", "port": ")" +
                         north.host.Address() + R"(", "address": 1},
        {"name": "north-7", "port": ")" +
                         north.host.Address() + R"(", "address": 7},
        {"name": "south-2", "port": ")" +
                         south.host.Address() + R"(", "address": 2}]})");
    const std::string backups = (dir / "backups").string();

    const testsupport::Finished backup =
        Cli({"--wait", "50", "--retries", "0", "fleet", "backup", fleet.string(), backups});
    EXPECT_EQ(backup.status, 1) << backup.err;
    EXPECT_TRUE(fs::exists(dir / "backups" / "north-1.json"));
    EXPECT_FALSE(fs::exists(dir / "backups" / "north-7.json"));
    EXPECT_TRUE(fs::exists(dir / "backups" / "south-2.json"));
    EXPECT_NE(backup.err.find("fleet backup: north-1: backed up ("), std::string::npos)
        << backup.err;
    EXPECT_NE(backup.err.find("fleet backup: north-7: failed: "), std::string::npos);
    EXPECT_EQ(backup.out.rfind("name     line", 0), 0u) << backup.out;
    EXPECT_NE(RowOf(backup.out, "south-2").find(south.host.Address() + "  backed up"),
              std::string::npos)
        << backup.out;
    EXPECT_NE(RowOf(backup.out, "north-7").find("failed: "), std::string::npos) << backup.out;

    south.display.SetRegister(4026, 33);
    fs::remove(fleet);
    WriteText(fleet, R"({"displays": [
        {"name": "north-1", "port": ")" +
                         north.host.Address() + R"(", "address": 1},
        {"name": "south-2", "port": ")" +
                         south.host.Address() + R"(", "address": 2}]})");
    const testsupport::Finished diff = Cli({"fleet", "diff", fleet.string(), backups});
    EXPECT_EQ(diff.status, 3) << diff.err;
    EXPECT_NE(RowOf(diff.out, "north-1").find("no differences"), std::string::npos) << diff.out;
    EXPECT_NE(RowOf(diff.out, "south-2").find("1 difference "), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("south-2: brightness: night brightness: file 20, display 33\n"),
              std::string::npos)
        << diff.out;
    fs::remove_all(dir);
}

TEST(Fleet, AFileThatIsNoFleetIsRefusedBeforeAnythingIsSent) {
    const fs::path dir = TempFolder("ht527x-fleet-file");
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {R"({"displays": []})", "a fleet file is {\"displays\": [...]}"},
        {R"({"displays": [{"name": "../etc/x", "port": "COM1", "address": 1}]})",
         "display 1: \"name\" is 1 .. 64 letters"},
        {R"({"displays": [{"name": "a", "port": "tcp://h:0", "address": 1}]})",
         "display 1 (a): \"port\": tcp://HOST:PORT: PORT is a number 1 .. 65535"},
        {R"({"displays": [{"name": "a", "port": "COM1", "address": 248}]})",
         "display 1 (a): \"address\" is 1 .. 247"},
        {R"({"displays": [{"name": "a", "port": "COM1", "adress": 2}]})",
         "display 1: unknown key \"adress\""},
        {R"({"displays": [{"name": "a", "port": "COM1", "address": 1},
                          {"name": "a", "port": "COM2", "address": 1}]})",
         "the name \"a\" is given twice"},
    };
    for (const auto& c : cases) {
        WriteText(dir / "fleet.json", c.text);
        const testsupport::Finished run =
            Cli({"fleet", "backup", (dir / "fleet.json").string(), (dir / "out").string()});
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.text;
    }
    fs::remove_all(dir);
}

// One line, whatever the name: a COM port mapped to a device is that device; a gateway is its
// host and port, whichever protocol.
TEST(Fleet, DisplaysAreGroupedByTheLineTheyAreOn) {
    const fs::path dir = TempFolder("ht527x-fleet-lines");
    const fs::path device = dir / "ttyUSB0", alias = dir / "by-id";
    WriteText(device, "");
    fs::create_symlink(device, alias);
    setenv("HT527X_COM2", alias.c_str(), 1);
    std::vector<cli::FleetDisplay> displays;
    for (const std::string& port : std::vector<std::string>{
             "COM2", "tcp://gw:4001", device.string(), "mbtcp://GW:4001", "tcp://gw:4002"}) {
        cli::FleetDisplay display;
        display.name = port;
        display.line.port = *platform::ParsePort(port);
        displays.push_back(display);
    }
    unsetenv("HT527X_COM2");
    EXPECT_EQ(cli::GroupByLine(displays),
              (std::vector<std::vector<std::size_t>>{{0, 2}, {1, 3}, {4}}));
    fs::remove_all(dir);
}

TEST(ScanAll, ListsEveryDisplayThatAnswersOnTheLine) {
    Gateway gateway("tcp", 7, 9);  // 115200 bit/s: 247 probes in little time
    ASSERT_TRUE(gateway.listening);
    const testsupport::Finished scan = Cli(
        {"--port", gateway.host.Address(), "--speed", "115200", "--wait", "10", "scan", "--all"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, "found: 8n2 115200, address 7\n");
    EXPECT_NE(scan.err.find("scan: 1 display answered"), std::string::npos) << scan.err;
}
