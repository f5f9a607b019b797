// The real ht527x-cli against simulated displays behind simulated gateways on the loopback, in
// real time: backup, diff and restore over both network transports, the display's own line
// through a gateway, many displays at once, and every address of a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Fleet.h"
#include "platform/Ports.h"
#include "sim/Display.h"
#include "sim/TcpHost.h"
#include "support/FaultProxy.h"
#include "support/LoopbackPeer.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A simulated display behind its own simulated gateway, served on a thread.
struct Gateway {
    // The display gets its line settings before Start() lets the host's thread serve it. Port 0
    // asks the system for a free port, so tests read the real one from host.Address(). A
    // constructor cannot use ASSERT_TRUE to end the test, so the result of Listen() is kept in
    // `listening` for the test to assert.
    explicit Gateway(const std::string& scheme, int address = 1, int speedCode = 2) {
        display.SetLine(address, 1, speedCode);
        std::string error;
        listening = host.Listen(scheme + "://127.0.0.1:0", error);
        host.Start();
    }
    // Stops serving before any member goes. The host works on a reference to `display`, so
    // `display` must stay declared first: members are destroyed in reverse order and the host goes
    // before it.
    ~Gateway() { host.Stop(); }
    sim::Display display;
    sim::TcpHost host{display};
    bool listening = false;
};

// Blocks until the program has ended, so whatever must happen at the peer during the run needs a
// thread of its own. The program's path goes in front as the first argument.
testsupport::Finished Cli(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), HT527X_CLI_PROGRAM);
    return testsupport::RunToEnd(arguments);
}

// The process id keeps test processes running at the same time out of each other's folders. A
// folder left by an earlier process with the same id is emptied first, so a test starts with no
// stale files.
fs::path TempFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on disk before a program is started to read it.
void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file) << text;
}

// The row of the table that begins with the name; empty when none does.
std::string RowOf(const std::string& table, const std::string& name) {
    // The newline put in front lets the first row match like any other, and it also makes the
    // position found that of the name in `table` itself: for "b" in "a x\nb y\n" the match is at
    // 4, where table[4] is 'b'. The space after the name keeps "north" from matching "north-1".
    const std::size_t at = ("\n" + table).find("\n" + name + " ");
    if (at == std::string::npos) return "";
    // For a last row without a newline find() gives npos; the count is then huge and substr() cuts
    // it at the end of the table.
    return table.substr(at, table.find('\n', at) - at);
}

// A file that cannot be opened reads as empty text, so a missing trace shows up as a failed search
// in the caller.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parameter is the URL scheme, given both to the simulated gateway and to the proxy in front
// of it.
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
    // Status 3 means that the comparison worked and found differences, as against 0 for success.
    const testsupport::Finished diff = Cli({"--port", port, "diff", file});
    EXPECT_EQ(diff.status, 3);
    // The whole output is compared, so this also proves that no other register differs from the
    // backup: 20 was saved, 33 was written since.
    EXPECT_EQ(diff.out, "brightness: night brightness: file 20, display 33\n");
    EXPECT_EQ(Cli({"--port", port, "restore", file}).status, 0);
    // Read from the simulator and not through the program, so an error in the program's own
    // reading cannot hide a failed restore.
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
    // Registers 4000 to 4002 hold address, framing code and speed code. The display starts at 1,
    // 1, 2, so this asks for a new speed and leaves the other two as they are.
    const testsupport::Finished speed =
        Cli({"--port", port, "write", "4000", "1", "1", "4", "--with-serial"});
    EXPECT_EQ(speed.status, 2);
    EXPECT_NE(speed.err.find(port + " is a network gateway: its serial side keeps its own framing "
                                    "and speed"),
              std::string::npos)
        << speed.err;
    EXPECT_NE(speed.err.find("nothing was written"), std::string::npos);
    EXPECT_EQ(gateway.display.SpeedCode(), 2);

    // A restore that would move them is refused before any block is written.
    const fs::path dir = TempFolder("ht527x-net-serial");
    const std::string file = (dir / "display.json").string();
    ASSERT_EQ(Cli({"--port", port, "backup", file}).status, 0);
    std::string text;
    {
        // The inner block closes the file before it is written anew below.
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto json = nlohmann::ordered_json::parse(text);
    // Address 1 and framing code 1 are what the display has; speed code 4 in place of 2 is the one
    // change that the restore has to refuse.
    json["blocks"]["serial"]["registers"] = {1, 1, 4};
    // With "fields" gone, the edited registers are not accompanied by values saved before the
    // edit.
    json["blocks"]["serial"].erase("fields");
    std::ofstream(file, std::ios::trunc) << json.dump(2);
    // The file holds 20 for this register. Setting 33 makes an early write visible: a restore that
    // wrote the brightness before it checked the serial block would leave 20 here.
    gateway.display.SetRegister(4026, 33);
    const testsupport::Finished restore =
        Cli({"--port", port, "restore", file, "--with-serial"});
    EXPECT_EQ(restore.status, 2) << restore.err;
    EXPECT_NE(restore.err.find("restore: serial: " + port + " is a network gateway"),
              std::string::npos)
        << restore.err;
    EXPECT_EQ(gateway.display.Register(4026), 33u) << "nothing was written";
    fs::remove_all(dir);

    // Framing code 1 and speed code 2 repeat what the display already uses, 8n2 9600, so the
    // address is all that changes and the write is let through.
    const testsupport::Finished address =
        Cli({"--port", port, "write", "4000", "9", "1", "2", "--with-serial"});
    EXPECT_EQ(address.status, 0) << address.err;
    EXPECT_EQ(address.out, "serial: the display now answers on 8n2 9600, address 9\n");
    EXPECT_EQ(gateway.display.Address(), 9);
}

// A WAN that stalls a reply, and a gateway that closes the connection after each reply: every
// exchange still succeeds with no retry to spare.
TEST_P(OverGateway, StallingRepliesAndClosingConnectionsCostNoExchange) {
    using Fault = testsupport::FaultProxy::Fault;
    Gateway gateway(GetParam());
    ASSERT_TRUE(gateway.listening);
    const std::string address = gateway.host.Address();
    const auto upstream =
        static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    const fs::path dir = TempFolder("ht527x-faults");
    const struct {
        Fault fault;
        const char* what;
    } faults[] = {{Fault::HeaderThenRest, "the header, then the rest 200 ms later"},
                  {Fault::ByteByByte, "a byte every 2 ms"},
                  {Fault::GapInTheMiddle, "250 ms in the middle"},
                  {Fault::CloseAfterReply, "closed 10 ms after each reply"}};
    for (const auto& f : faults) {
        // A fresh proxy for each fault, in front of the same gateway, so the display's registers
        // carry over from one round to the next.
        testsupport::FaultProxy proxy(upstream, f.fault);
        const std::string port = proxy.Url(GetParam());
        // Sixty registers are 120 bytes of data, so at one byte every 2 ms the reply takes at
        // least 240 ms to arrive. The output has one line per register, which the count of
        // newlines checks.
        const testsupport::Finished read = Cli({"--port", port, "read", "4300", "60"});
        EXPECT_EQ(read.status, 0) << f.what << ": " << read.err;
        EXPECT_EQ(std::count(read.out.begin(), read.out.end(), '\n'), 60) << f.what;
        // Two values from 4025 on: 60 goes to 4025 and 10 to 4026, so the check on 4026 proves
        // that the last value arrived as well.
        const testsupport::Finished write = Cli({"--port", port, "write", "4025", "60", "10"});
        EXPECT_EQ(write.status, 0) << f.what << ": " << write.err;
        EXPECT_EQ(gateway.display.Register(4026), 10u) << f.what;
        const std::string file = (dir / "display.json").string();
        // With no retries a single lost exchange fails the backup; the read and the write above
        // still run with the default number.
        const testsupport::Finished backup =
            Cli({"--port", port, "--retries", "0", "backup", file});
        EXPECT_EQ(backup.status, 0) << f.what << ": " << backup.err;
        // Back to 20, or the 10 left by this round would satisfy the check of the next one even if
        // its write never reached the display.
        gateway.display.SetRegister(4026, 20);
    }
    fs::remove_all(dir);
}

// Every test of OverGateway runs once for each scheme.
INSTANTIATE_TEST_SUITE_P(BothProtocols, OverGateway, testing::Values("tcp", "mbtcp"));

namespace {

// A Modbus TCP gateway of the test's making: every request it reads (MBAP header and PDU) is
// answered with what `answer` makes of it, on a thread, until the client goes away.
class ScriptedGateway {
  public:
    using Answer = std::function<Bytes(const Bytes& request)>;
    // The thread is started in the body, when all the members it uses are constructed. `answer` is
    // called on that thread, so what it captures must outlive the gateway or be held by value.
    explicit ScriptedGateway(Answer answer) : answer_(std::move(answer)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                // The short wait brings the loop back to `stop_` regularly; a long one would hold
                // up the destructor when no client comes.
                if (!peer_.Accept(100)) continue;
                // A read request is 12 bytes: 7 of MBAP header and 5 of PDU (function, address,
                // count). Anything shorter means that the client is gone or silent, and the loop
                // goes back to accept the next connection. Requests of other lengths, such as
                // writes of several registers, do not fit this gateway.
                for (Bytes request; (request = peer_.Receive(12, 3000)).size() == 12;) {
                    ++requests_;
                    peer_.Send(answer_(request));
                }
            }
        });
    }
    // The flag has to be set before the join, or the thread would go on accepting and the join
    // would not return. The join itself is needed because destroying a joinable std::thread ends
    // the process.
    ~ScriptedGateway() {
        stop_ = true;
        thread_.join();
    }
    std::string Url() const { return peer_.Url("mbtcp"); }
    // Counts requests over all connections, so a repeated attempt shows up even if the client
    // connected anew for it.
    int Requests() const { return requests_; }

  private:
    testsupport::LoopbackPeer peer_;
    Answer answer_;
    // Both atomics are shared between the test's thread and the serving one: the test writes
    // `stop_` and reads `requests_`.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// The reply to a read request's MBAP header and PDU: `values` from unit `unit`, under the
// transaction id given.
Bytes ReadReply(const Bytes& request, int transaction, int unit,
                const std::vector<std::uint16_t>& values) {
    // The count is in bytes, two per register. The length field below counts unit, function and
    // this byte too: two values give 4 and a length of 7. Its high byte is fixed at 0, so a reply
    // can hold at most 126 values.
    const auto count = static_cast<std::uint8_t>(2 * values.size());
    Bytes reply = {static_cast<std::uint8_t>(transaction >> 8),
                   static_cast<std::uint8_t>(transaction),
                   0,
                   0,
                   0,
                   static_cast<std::uint8_t>(3 + count),
                   static_cast<std::uint8_t>(unit),
                   request[7],
                   count};
    // Registers travel high byte first: 80 becomes 00 50.
    for (std::uint16_t v : values)
        reply.insert(reply.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    return reply;
}

// The id is the first two bytes of the MBAP header, high byte first. The request must have at
// least two bytes, which holds for the 12 that ScriptedGateway passes on.
int TransactionOf(const Bytes& request) {
    return (request[0] << 8) | request[1];
}


}  // namespace

// What a Modbus TCP gateway sent is what the trace holds and the message names.
TEST(ModbusTcpReplies, AReplyThatDoesNotFitIsTracedAndNamed) {
    const fs::path dir = TempFolder("ht527x-mbap");
    const fs::path trace = dir / "trace.log";
    // Unit and length are right and only the transaction id is off: the program's first request
    // has id 1, so the reply carries 1 + 7 = 8.
    ScriptedGateway wrongId([](const Bytes& request) {
        return ReadReply(request, TransactionOf(request) + 7, request[6], {80, 20});
    });
    const testsupport::Finished read =
        Cli({"--port", wrongId.Url(), "--trace", trace.string(), "read", "4025", "2"});
    EXPECT_EQ(read.status, 1);
    EXPECT_NE(read.err.find("read: bad reply: reply with transaction id 8, not 1 from"),
              std::string::npos)
        << read.err;
    const std::string lines = ReadText(trace);
    // The bytes are transaction 1, protocol 0, length 6, unit 1, function 3, then register 0F B9 =
    // 4025 and count 2.
    EXPECT_NE(lines.find("-> 00 01 00 00 00 06 01 03 0F B9 00 02  read brightness\n"),
              std::string::npos)
        << lines;
    // The refused reply is still traced in full and decoded, 00 50 as 80 and 00 14 as 20, with the
    // reason for the refusal between the bytes and the values.
    EXPECT_NE(lines.find("<- 00 08 00 00 00 07 01 03 04 00 50 00 14  [reply with transaction "
                         "id 8, not 1]  brightness: day brightness 80, night brightness 20\n"),
              std::string::npos)
        << lines;

    // Many Modbus TCP devices answer as unit 0 or 255: that is the display's answer.
    for (const int unit : {0, 255}) {
        // `unit` is captured by value because the lambda runs on the gateway's thread.
        ScriptedGateway anyUnit([unit](const Bytes& request) {
            return ReadReply(request, TransactionOf(request), unit, {80, 20});
        });
        const testsupport::Finished ok = Cli({"--port", anyUnit.Url(), "read", "4025", "2"});
        EXPECT_EQ(ok.status, 0) << unit << ": " << ok.err;
        EXPECT_EQ(ok.out, "4025 80\n4026 20\n") << unit;
    }
    // Unit 9 is neither the one asked, 1, nor one of the two accepted above, so the reply counts
    // as another device's.
    ScriptedGateway otherUnit([](const Bytes& request) {
        return ReadReply(request, TransactionOf(request), 9, {80, 20});
    });
    const testsupport::Finished other = Cli({"--port", otherUnit.Url(), "read", "4025", "2"});
    EXPECT_NE(other.err.find("bad reply: reply from unit 9, not 1"), std::string::npos)
        << other.err;
    fs::remove_all(dir);
}

// A listener on a transparent gateway learns that the connection dropped: it ends as for a
// port that goes away. A Modbus TCP gateway hands over nothing it was not asked for.
TEST(MonitorThroughAGateway, EndsWhenTheConnectionDropsAndIsRefusedOverModbusTcp) {
    testsupport::LoopbackPeer peer;
    // Cli() does not return before the monitor ends, so the connection has to be accepted and
    // dropped from a second thread.
    std::thread hangUp([&] {
        if (peer.Accept(5000)) peer.Hang();
    });
    const testsupport::Finished monitor = Cli({"--port", peer.Url("tcp"), "monitor"});
    // Joined before `peer` is used again here, and before any check could leave the test.
    hangUp.join();
    EXPECT_EQ(monitor.status, 1) << monitor.err;
    EXPECT_NE(monitor.err.find("the connection to " + peer.Url("tcp") + " dropped"),
              std::string::npos)
        << monitor.err;
    // rfind() with position 0 looks for a prefix only: the summary is still printed after the
    // drop, and nothing comes before it.
    EXPECT_EQ(monitor.out.rfind("summary: ", 0), 0u) << monitor.out;

    // Nobody serves the peer this time, so the refusal has to come from the URL's scheme and not
    // from anything the gateway says. Status 2 marks a request that is refused, 1 one that failed.
    const testsupport::Finished modbusTcp = Cli({"--port", peer.Url("mbtcp"), "monitor"});
    EXPECT_EQ(modbusTcp.status, 2);
    EXPECT_NE(modbusTcp.err.find("is a Modbus TCP gateway, which hands over only the replies"),
              std::string::npos)
        << modbusTcp.err;
}

// A gateway answers exception 11 for a unit that does not answer it: nobody is there, and the
// scan tries each address once, on the gateway's line only.
TEST(ModbusTcpReplies, AScanCountsAGatewaysExceptionsAsNobody) {
    ScriptedGateway absent([](const Bytes& request) {
        // An exception reply is the function with its top bit set, 03 becoming 83, and one code
        // byte. The length 3 covers unit, function and code.
        return Bytes{request[0], request[1], 0, 0, 0, 3, request[6],
                     static_cast<std::uint8_t>(request[7] | 0x80), 11};
    });
    const testsupport::Finished scan = Cli({"--port", absent.Url(), "scan"});
    EXPECT_EQ(scan.status, 1) << scan.err;
    EXPECT_EQ(scan.out, "");
    EXPECT_NE(scan.err.find("scan: no display answered"), std::string::npos) << scan.err;
    EXPECT_EQ(scan.err.find("not confirmed"), std::string::npos) << scan.err;
    // One request for each of the addresses 1 to 247. A retry, or a second pass with another speed
    // or framing, would push the count above that.
    EXPECT_EQ(absent.Requests(), 247);
}

// Two gateways, two displays behind the first (one of them missing): the lines run at the same
// time, the displays of one line one after another; the one that fails fails alone.
TEST(Fleet, BacksUpAndComparesEveryDisplayLineByLine) {
    Gateway north("tcp", 1), south("mbtcp", 2);
    ASSERT_TRUE(north.listening && south.listening);
    const fs::path dir = TempFolder("ht527x-fleet");
    const fs::path fleet = dir / "fleet.json";
    // north-7 names the same port as north-1, but the only display there answers at address 1, so
    // nobody replies at 7.
    WriteText(fleet, R"({"displays": [
        {"name": "north-1", "port": ")" +
                         north.host.Address() + R"(", "address": 1},
        {"name": "north-7", "port": ")" +
                         north.host.Address() + R"(", "address": 7},
        {"name": "south-2", "port": ")" +
                         south.host.Address() + R"(", "address": 2}]})");
    const std::string backups = (dir / "backups").string();

    // The short wait and no retries keep the absent display from slowing the test down.
    const testsupport::Finished backup =
        Cli({"--wait", "50", "--retries", "0", "fleet", "backup", fleet.string(), backups});
    // One failed display makes the whole run end with 1, although the other two were backed up.
    EXPECT_EQ(backup.status, 1) << backup.err;
    EXPECT_TRUE(fs::exists(dir / "backups" / "north-1.json"));
    EXPECT_FALSE(fs::exists(dir / "backups" / "north-7.json"));
    EXPECT_TRUE(fs::exists(dir / "backups" / "south-2.json"));
    EXPECT_NE(backup.err.find("fleet backup: north-1: backed up ("), std::string::npos)
        << backup.err;
    EXPECT_NE(backup.err.find("fleet backup: north-7: failed: "), std::string::npos);
    // The name column is as wide as its longest name plus two spaces: "north-1" has 7 letters, so
    // "name" is followed by 5 spaces.
    EXPECT_EQ(backup.out.rfind("name     line", 0), 0u) << backup.out;
    // "mbtcp" makes this the longer of the two addresses, so just the two spaces between columns
    // follow it.
    EXPECT_NE(RowOf(backup.out, "south-2").find(south.host.Address() + "  backed up"),
              std::string::npos)
        << backup.out;
    EXPECT_NE(RowOf(backup.out, "north-7").find("failed: "), std::string::npos) << backup.out;

    // Changed in the simulator after the backup, so the file still says 20 and exactly one
    // register of one display differs.
    south.display.SetRegister(4026, 33);
    fs::remove(fleet);
    // north-7 is left out now: it has no backup to compare with, and its failure would mix with
    // the status 3 expected for differences.
    WriteText(fleet, R"({"displays": [
        {"name": "north-1", "port": ")" +
                         north.host.Address() + R"(", "address": 1},
        {"name": "south-2", "port": ")" +
                         south.host.Address() + R"(", "address": 2}]})");
    const testsupport::Finished diff = Cli({"fleet", "diff", fleet.string(), backups});
    EXPECT_EQ(diff.status, 3) << diff.err;
    EXPECT_NE(RowOf(diff.out, "north-1").find("no differences"), std::string::npos) << diff.out;
    // The space after the word rules out a plural for a single difference.
    EXPECT_NE(RowOf(diff.out, "south-2").find("1 difference "), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("south-2: brightness: night brightness: file 20, display 33\n"),
              std::string::npos)
        << diff.out;
    fs::remove_all(dir);
}

TEST(Fleet, AFileThatIsNoFleetIsRefusedBeforeAnythingIsSent) {
    const fs::path dir = TempFolder("ht527x-fleet-file");
    // Each case pairs a fleet file with a part of the message it must cause. The ports named are
    // never opened, since the file is refused first.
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
        {R"({"displays": [{"name": "Hall", "port": "COM1", "address": 1},
                          {"name": "hall", "port": "COM2", "address": 1}]})",
         "the names \"Hall\" and \"hall\" differ only in case: on Windows they are one file"},
        {R"({"displays": [{"name": "a", "port": 5, "address": 1}]})",
         "display 1 (a): \"port\" is a text (\"COM1\", \"/dev/ttyUSB0\", \"tcp://HOST:PORT\"), "
         "not 5"},
    };
    for (const auto& c : cases) {
        WriteText(dir / "fleet.json", c.text);
        const testsupport::Finished run =
            Cli({"fleet", "backup", (dir / "fleet.json").string(), (dir / "out").string()});
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        // The output folder does not even exist after a refusal, which shows that the file is
        // checked before the backup begins.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.text;
    }
    fs::remove_all(dir);
}

// A display whose port cannot be opened says why in its own row; the lines are worked on at
// most --jobs at a time, and each display still gets its row.
TEST(Fleet, APortThatCannotBeOpenedIsNamedInItsRow) {
    Gateway north("tcp", 1), south("mbtcp", 2);
    ASSERT_TRUE(north.listening && south.listening);
    testsupport::LoopbackPeer closed;
    // The peer's port number stays known but connections to it are refused, which gives a failure
    // that is quick and has a fixed message.
    closed.Refuse();
    const fs::path dir = TempFolder("ht527x-fleet-refused");
    const fs::path fleet = dir / "fleet.json";
    WriteText(fleet, R"({"displays": [
        {"name": "north", "port": ")" + north.host.Address() + R"(", "address": 1},
        {"name": "gone", "port": ")" + closed.Url("tcp") + R"(", "address": 1},
        {"name": "south", "port": ")" + south.host.Address() + R"(", "address": 2}]})");
    // Three lines share one job, so a failure on one that ended the worker would cost the others
    // their rows.
    const testsupport::Finished backup =
        Cli({"fleet", "backup", fleet.string(), (dir / "b").string(), "--jobs", "1"});
    EXPECT_EQ(backup.status, 1) << backup.err;
    EXPECT_NE(RowOf(backup.out, "gone").find("failed: ht527x-cli: cannot open " +
                                              closed.Url("tcp") + ": cannot connect to 127.0.0.1 port " +
                                              std::to_string(closed.Port()) + ": connection refused"),
              std::string::npos)
        << backup.out;
    EXPECT_NE(RowOf(backup.out, "north").find("backed up"), std::string::npos) << backup.out;
    EXPECT_NE(RowOf(backup.out, "south").find("backed up"), std::string::npos) << backup.out;
    EXPECT_FALSE(fs::exists(dir / "b" / "gone.json"));
    // The failed display leaves neither a finished file nor a partial one behind.
    EXPECT_FALSE(fs::exists(dir / "b" / "gone.json.partial"));
    // Zero jobs could never work on a line, so the number is refused as a wrong argument with
    // status 2.
    EXPECT_EQ(Cli({"fleet", "backup", fleet.string(), (dir / "b").string(), "--jobs", "0"}).status,
              2);
    fs::remove_all(dir);
}

// One line, whatever the name: a COM port mapped to a device is that device; a gateway is its
// host and port, whichever protocol.
TEST(Fleet, DisplaysAreGroupedByTheLineTheyAreOn) {
    const fs::path dir = TempFolder("ht527x-fleet-lines");
    const fs::path device = dir / "ttyUSB0", alias = dir / "by-id";
    WriteText(device, "");
    fs::create_symlink(device, alias);
    // Must be set before the loop, because ParsePort() looks up there what COM2 stands for. It
    // leads to the device through a link, so the grouping has to see past two names.
    setenv("HT527X_COM2", alias.c_str(), 1);
    std::vector<cli::FleetDisplay> displays;
    for (const std::string& port : std::vector<std::string>{
             "COM2", "tcp://gw:4001", device.string(), "mbtcp://GW:4001", "tcp://gw:4002"}) {
        cli::FleetDisplay display;
        display.name = port;
        display.line.port = *platform::ParsePort(port);
        displays.push_back(display);
    }
    // Removed once the ports are parsed, so that the mapping does not reach later tests in this
    // process.
    unsetenv("HT527X_COM2");
    // Indexes into `displays`, groups in order of first appearance: COM2 (0) and the device (2)
    // are one file; gw:4001 (1) and GW:4001 (3) differ in case and protocol only; port 4002 (4) is
    // another line.
    EXPECT_EQ(cli::GroupByLine(displays),
              (std::vector<std::vector<std::size_t>>{{0, 2}, {1, 3}, {4}}));
    fs::remove_all(dir);
}

TEST(ScanAll, ListsEveryDisplayThatAnswersOnTheLine) {
    Gateway gateway("tcp", 7, 9);  // 115200 bit/s: 247 probes in little time
    ASSERT_TRUE(gateway.listening);
    // With a wait of 10 ms the 246 silent addresses cost about 2.5 seconds. The speed has to be
    // named because the display is not on the 9600 bit/s that the other gateways here use.
    const testsupport::Finished scan = Cli(
        {"--port", gateway.host.Address(), "--speed", "115200", "--wait", "10", "scan", "--all"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, "found: 8n2 115200, address 7\n");
    EXPECT_NE(scan.err.find("scan: 1 display answered"), std::string::npos) << scan.err;
}
