// The real programs against a simulated line of several displays: ht527x-sim --address 1,2,17
// on a pty, with its tap for a listener. The companion scans the line, broadcasts to it and
// listens to it as it would on a plant's pair.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/Background.h"
#include "support/Processes.h"

namespace {

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
        .string();
}

class LineOfDisplays : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<std::string> arguments{HT527X_SIM_PROGRAM, "--address", "1,2,17", "--link",
                                           link,               "--tap",     tap,      "--quiet"};
        for (const std::string& more : MoreSimArguments()) arguments.push_back(more);
        sim = std::make_unique<testsupport::Background>(arguments);
        ASSERT_TRUE(sim->Started());
        // It prints its device, link and tap, then the line: then it serves.
        for (std::string line = sim->Line(); line.rfind("displays at", 0) != 0; line = sim->Line())
            ASSERT_FALSE(line.empty()) << "ht527x-sim ended";
    }
    virtual std::vector<std::string> MoreSimArguments() const { return {}; }
    testsupport::Finished Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {HT527X_CLI_PROGRAM, "--port", link});
        return testsupport::RunToEnd(arguments);
    }

    const std::string link = TempPath("ht527x-line");
    const std::string tap = TempPath("ht527x-line-tap");
    std::unique_ptr<testsupport::Background> sim;
};

TEST_F(LineOfDisplays, ScanAllListsEveryDisplayAndNothingElse) {
    const testsupport::Finished scan = Cli({"scan", "--all"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out,
              "found: 8n2 9600, address 1\nfound: 8n2 9600, address 2\n"
              "found: 8n2 9600, address 17\n");
    EXPECT_NE(scan.err.find("3 displays answered"), std::string::npos) << scan.err;
}

TEST_F(LineOfDisplays, ABroadcastWriteChangesEveryDisplay) {
    const testsupport::Finished write = Cli({"--address", "0", "write", "4025", "33", "11", "630", "2200"});
    EXPECT_EQ(write.status, 0) << write.err;
    for (const char* address : {"1", "2", "17"}) {
        const testsupport::Finished read = Cli({"--address", address, "read", "4025", "2"});
        EXPECT_EQ(read.out, "4025 33\n4026 11\n") << address << ": " << read.err;
    }
}

// A listener that the system schedules late reads a request and its reply in one go, with no
// silence between them to tell them apart; displays that take 40 ms to answer leave a listener
// that much room to lag, as an operator's laptop on a real line has.
class LineOfDisplaysHeard : public LineOfDisplays {
  protected:
    std::vector<std::string> MoreSimArguments() const override { return {"--turnaround", "40"}; }
};

TEST_F(LineOfDisplaysHeard, TheMonitorCountsEachAddress) {
    testsupport::Background monitor(
        {"/bin/sh", "-c", std::string("exec ") + HT527X_CLI_PROGRAM + " --port " + tap + " monitor 2>&1"});
    ASSERT_TRUE(monitor.Started());
    ASSERT_NE(monitor.Line().find("listening on"), std::string::npos);
    for (const char* address : {"1", "2", "17", "17"})
        EXPECT_EQ(Cli({"--address", address, "read", "4025", "2"}).status, 0) << address;
    // The copy lags the line: the second reply of 17 (0x11) is the last frame on it.
    int seventeen = 0;
    std::string output;
    for (std::string line = monitor.Line(); !line.empty(); line = monitor.Line()) {
        output += line + "\n";
        if (line.find("<- 11 03 04") != std::string::npos && ++seventeen == 2) break;
    }
    monitor.Signal(SIGINT);
    std::map<int, std::vector<int>> rows;  // address: requests, broadcasts, replies, time-outs
    for (std::string line = monitor.Line(); !line.empty(); line = monitor.Line()) {
        output += line + "\n";
        std::istringstream row(line);
        int address = 0;
        std::vector<int> counts(4, -1);
        if (row >> address >> counts[0] >> counts[1] >> counts[2] >> counts[3])
            rows[address] = counts;
    }
    EXPECT_EQ(rows, (std::map<int, std::vector<int>>{
                        {1, {1, 0, 1, 0}}, {2, {1, 0, 1, 0}}, {17, {2, 0, 2, 0}}}))
        << output;
}

// A fault narrowed to one display hits that one alone, and two displays at one address answer
// together: what the master hears is no reply.
TEST(LineOfDisplaysWithFaults, AFaultAtOneAddressAndTwinsThatCollide) {
    const std::string link = TempPath("ht527x-faulty-line");
    testsupport::Background sim({HT527X_SIM_PROGRAM, "--address", "1,2,5,5", "--link", link,
                                 "--quiet", "--fault", "no-answer", "--at", "2"});
    ASSERT_TRUE(sim.Started());
    for (std::string line = sim.Line(); line.rfind("displays at", 0) != 0; line = sim.Line())
        ASSERT_FALSE(line.empty()) << "ht527x-sim ended";
    const auto read = [&](const char* address) {
        return testsupport::RunToEnd({HT527X_CLI_PROGRAM, "--port", link, "--address", address,
                                      "--retries", "0", "read", "4025", "1"});
    };
    EXPECT_EQ(read("1").status, 0);
    const testsupport::Finished silent = read("2");
    EXPECT_EQ(silent.status, 1);
    EXPECT_NE(silent.err.find("no answer"), std::string::npos) << silent.err;
    const testsupport::Finished twins = read("5");
    EXPECT_EQ(twins.status, 1);
    EXPECT_NE(twins.err.find("bad reply"), std::string::npos) << twins.err;
}

// Behind a simulated gateway as behind a real one: several displays on its serial side.
TEST(LineOfDisplaysBehindAGateway, ScanAllListsEveryDisplayThroughIt) {
    testsupport::Background sim(
        {HT527X_SIM_PROGRAM, "--address", "3,4", "--listen", "tcp://127.0.0.1:0", "--quiet"});
    ASSERT_TRUE(sim.Started());
    std::string url;
    for (std::string line = sim.Line(); line.rfind("displays at", 0) != 0; line = sim.Line()) {
        ASSERT_FALSE(line.empty()) << "ht527x-sim ended";
        if (line.rfind("listening ", 0) == 0) url = line.substr(10);
    }
    ASSERT_FALSE(url.empty());
    const testsupport::Finished scan =
        testsupport::RunToEnd({HT527X_CLI_PROGRAM, "--port", url, "scan", "--all"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.out, "found: 8n2 9600, address 3\nfound: 8n2 9600, address 4\n");
}

// Ten displays on one line, backed up in one fleet run: taken one after another on their line,
// each into its own file.
TEST(LineOfTenDisplays, AFleetBacksUpEveryOne) {
    const std::string link = TempPath("ht527x-ten");
    testsupport::Background sim(
        {HT527X_SIM_PROGRAM, "--address", "1-10", "--link", link, "--quiet"});
    ASSERT_TRUE(sim.Started());
    for (std::string line = sim.Line(); line.rfind("displays at", 0) != 0; line = sim.Line())
        ASSERT_FALSE(line.empty()) << "ht527x-sim ended";
    const std::filesystem::path folder = TempPath("ht527x-ten-backups");
    std::filesystem::remove_all(folder);
    const std::string fleet = TempPath("ht527x-ten-fleet.json");
    {
        std::ofstream file(fleet);
        file << "{\"displays\": [";
        for (int address = 1; address <= 10; ++address)
            file << (address > 1 ? ", " : "") << "{\"name\": \"d" << address << "\", \"port\": \""
                 << link << "\", \"address\": " << address << "}";
        file << "]}";
    }
    const testsupport::Finished run =
        testsupport::RunToEnd({HT527X_CLI_PROGRAM, "fleet", "backup", fleet, folder.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    for (int address = 1; address <= 10; ++address) {
        const std::filesystem::path backup = folder / ("d" + std::to_string(address) + ".json");
        ASSERT_TRUE(std::filesystem::exists(backup)) << backup;
        std::ifstream in(backup);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The display's own line in words, as its registers 4000..4002 hold it: its address.
        EXPECT_NE(text.find("\"address\": \"" + std::to_string(address) + "\""), std::string::npos)
            << backup << "\n" << text.substr(0, 400);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(fleet);
}

}  // namespace
