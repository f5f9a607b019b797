// The pty host's own duties: a bounded request buffer under a flood, one host per link path,
// and a default path that works for an ordinary account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "sim/PtyHost.h"
#include "support/Devices.h"
#include "support/Frames.h"
#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

// Checks the request buffer on its own, then the pty host around it: a flood written to the slave
// side, two hosts wanting one link path, and the path an ordinary account gets by default.
// LoggedHost opens a host, hooks up its log and only then starts it; the lines arrive on the
// host's thread and are handed out under a mutex. RequestSize turns those lines back into byte
// counts, so the flood test can balance what it sent against what the host reports as kept or
// dropped.
TEST(RequestBuffer, KeepsThe300BytesItHoldsAndCountsTheRest) {
    sim::RequestBuffer buffer;
    Bytes flood(1000);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<std::uint8_t>(i * 7);
    int firstDrops = 0;
    // The first chunk of 512 fills the buffer and loses 212 bytes, the second loses all its 488,
    // which makes the 700 expected below. Add returns true only when dropping begins, so the sum
    // is 1.
    for (std::size_t at = 0; at < flood.size(); at += 512)
        firstDrops += buffer.Add(flood.data() + at, std::min<std::size_t>(512, flood.size() - at));
    EXPECT_EQ(buffer.Bytes(), Bytes(flood.begin(), flood.begin() + 300));
    EXPECT_EQ(buffer.Dropped(), 700u);
    EXPECT_EQ(firstDrops, 1) << "the overflow is told once";
    // However long the flood, the buffer never grows past what the display has.
    for (int i = 0; i < 1000; ++i) buffer.Add(flood.data(), flood.size());
    // Capacity is compared, not size: a buffer that grew while refusing bytes would fail here even
    // though it still holds 300.
    EXPECT_EQ(buffer.Bytes().capacity(), sim::RequestBuffer::kCapacity);
    EXPECT_EQ(buffer.Dropped(), 700u + 1000u * 1000u);
    buffer.Clear();
    EXPECT_TRUE(buffer.Empty());
    // Exactly 300 bytes still fit, so Add reports no drop; Clear has also reset the dropped count.
    EXPECT_FALSE(buffer.Add(flood.data(), 300));
    EXPECT_EQ(buffer.Dropped(), 0u);
}

// The process id keeps test runs at the same time apart, while the same name gives the same path
// throughout one process.
std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

// The log of a host serving on its own thread.
class LoggedHost {
  public:
    explicit LoggedHost(const std::string& linkPath = "") {
        std::string error;
        EXPECT_TRUE(host.Open(linkPath, error)) << error;
        // Set before Start, so that no line logged by the serving thread is missed. The callback
        // holds `this`, so the object must stay where it was built.
        host.SetLog([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        host.Start();
    }
    // Returns a copy made under the lock, since the host's thread may append while the caller
    // walks the lines.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Declared before the host that is built on it, so it is constructed first and destroyed last.
    sim::Display display;
    sim::PtyHost host{display};

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Hex bytes of a "<-" log line and the bytes it says were dropped.
std::pair<std::size_t, std::size_t> RequestSize(const std::string& line) {
    // The line must hold both markers. Each byte takes two digits and a space, except that the
    // last space belongs to " .. ": eight bytes are 23 characters, and (23 + 1) / 3 = 8.
    const std::size_t from = line.find(" <- ") + 4, to = line.find(" .. ");
    const std::size_t bytes = (to - from + 1) / 3;
    const std::size_t dropped = line.find(" more bytes dropped");
    if (dropped == std::string::npos) return {bytes, 0};
    // The count stands between the nearest '(' before the phrase and the phrase itself: "(212 more
    // bytes dropped" gives 212.
    const std::size_t open = line.rfind('(', dropped);
    return {bytes, std::stoul(line.substr(open + 1, dropped - open - 1))};
}

TEST(PtyHost, AFloodIsCutAtTheBufferAndEveryByteAccountedFor) {
    LoggedHost logged;
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
    const int slave = open(logged.host.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode switches off output processing and echo, which could otherwise change the number of
    // bytes and upset the balance below.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    // 64 KiB with no pause: on a pty that is a flood far faster than any line.
    const Bytes chunk(512, 0xFF);
    const std::size_t total = 128 * chunk.size();
    for (std::size_t sent = 0; sent < total; sent += chunk.size())
        ASSERT_EQ(write(slave, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));

    // Bounded wait until the host has judged everything it got.
    std::size_t accounted = 0;
    std::vector<std::string> lines;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Lines() returns the whole log each time, so the sum starts again from zero on every pass. If
    // bytes go missing, the deadline ends the loop and the comparison after it fails instead of
    // hanging.
    while (accounted < total && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lines = logged.Lines();
        accounted = 0;
        for (const std::string& line : lines)
            if (line.find(" <- ") != std::string::npos) {
                const auto [bytes, dropped] = RequestSize(line);
                accounted += bytes + dropped;
            }
    }
    close(slave);
    EXPECT_EQ(accounted, total);
    // The balance alone would also hold if nothing had overflowed, so at least one cut request and
    // one overflow message are required as well.
    bool cut = false, told = false;
    for (const std::string& line : lines) {
        if (line.find(" <- ") != std::string::npos) {
            EXPECT_LE(RequestSize(line).first, sim::RequestBuffer::kCapacity) << line;
            cut = cut || RequestSize(line).second > 0;
        }
        told = told || line.find(" !! request buffer full at 300 bytes") != std::string::npos;
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(told);
}

TEST(PtyHost, ASecondHostRefusesALinkPathThatIsServed) {
    const std::string linkPath = TempPath("ht527x-sim-served");
    std::string device;
    {
        // The scope ends the first host before the checks below, which expect its destructor to
        // remove both the link and the lock file.
        LoggedHost first(linkPath);
        device = first.host.DevicePath();
        sim::Display display;
        sim::PtyHost second(display);
        std::string error;
        EXPECT_FALSE(second.Open(linkPath, error));
        // Both hosts live in this process, so the pid named is our own, and the refusal has to
        // work within one process too.
        EXPECT_EQ(error, linkPath + " is served by a running ht527x-sim (pid " +
                             std::to_string(getpid()) +
                             "); stop it, or pass another --link PATH, or --no-link");
        EXPECT_EQ(fs::read_symlink(linkPath), device) << "the path still leads to the first";
    }
    // symlink_status does not follow the link, so a leftover link to a device that is gone would
    // still be found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(linkPath)));
    EXPECT_FALSE(fs::exists(linkPath + ".lock"));
    LoggedHost next(linkPath);
    EXPECT_EQ(fs::read_symlink(linkPath), next.host.DevicePath());
}

// An ordinary account whose runtime folder is not its own (after su) gets a path of its own in
// the temporary folder, and where it cannot write it is told what to pass.
TEST(PtyHost, AnOrdinaryAccountsDefaultPathWorks) {
    const fs::path base = TempPath("ht527x-sim-accounts");
    fs::create_directories(base / "run-root");
    fs::create_directories(base / "tmp");
    // Only the owner may enter run-root, tmp is open to everybody like a usual temporary folder,
    // and base can be passed through but not listed.
    fs::permissions(base / "run-root", fs::perms::owner_all);
    fs::permissions(base / "tmp", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    setenv("XDG_RUNTIME_DIR", (base / "run-root").c_str(), 1);
    setenv("TMPDIR", (base / "tmp").c_str(), 1);
    const std::string outcome = testsupport::AsUser(testsupport::kNobody, testsupport::kNobody, [] {
        sim::Display display;
        sim::PtyHost host(display);
        std::string error;
        const std::string path = sim::PtyHost::DefaultLinkPath();
        const bool opened = host.Open(path, error);
        std::string refused;
        sim::PtyHost elsewhere(display);
        elsewhere.Open(std::string(getenv("XDG_RUNTIME_DIR")) + "/ht527x-sim", refused);
        // The link is looked at while the host still exists, since its destructor removes it. The
        // result is three lines: the path, "opened" or the error, and the refusal for the runtime
        // folder.
        return path + "\n" + (opened && fs::is_symlink(path) ? "opened" : error) + "\n" + refused;
    });
    // Unset before the folders are deleted, so that later tests in this process do not look for
    // them.
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    fs::remove_all(base);
    const std::string expectedPath = (base / "tmp" / "ht527x-sim-nobody").string();
    const std::string runPath = (base / "run-root" / "ht527x-sim").string();
    EXPECT_EQ(outcome, expectedPath + "\nopened\ncannot make the lock file " + runPath +
                           ".lock: Permission denied; pass --link PATH in a folder you can "
                           "write, or --no-link");
}

}  // namespace
