#include "sim/PtyHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"

namespace sim {

namespace {

using Steady = std::chrono::steady_clock;

// Silence that ends a request frame. A program writes a frame in one piece, so the pty hands
// it over at once; the gap only has to be longer than the scheduler's hiccups.
constexpr int kFrameGapMs = 4;
// How often a host with no program on the slave side looks again.
constexpr auto kIdle = std::chrono::milliseconds(20);

std::string TimeOfDay() {
    const auto now = platform::WallNow();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return buffer;
}

}  // namespace

PtyHost::PtyHost(Display& display) : display_(display) {}

PtyHost::~PtyHost() {
    Stop();
    if (!linkPath_.empty()) {
        // Only our own link: another host may have taken the path over meanwhile.
        char target[4096];
        const ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == devicePath_)
            unlink(linkPath_.c_str());
    }
    if (master_ >= 0) close(master_);
}

std::string PtyHost::DefaultLinkPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime && *runtime ? runtime : "/tmp") + "/ht527x-sim";
}

bool PtyHost::Open(const std::string& linkPath, std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    devicePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (linkPath.empty()) return true;

    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is no symlink; not replacing it";
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(devicePath_.c_str(), linkPath.c_str()) != 0) {
        error = "cannot make the symlink " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    linkPath_ = linkPath;
    return true;
}

void PtyHost::Note(const char* direction, const std::vector<std::uint8_t>& bytes,
                   const std::string& reading) {
    if (!log_) return;
    std::string line = TimeOfDay() + " " + direction + " ";
    if (!bytes.empty()) line += Hex(bytes.data(), bytes.size()) + " .. ";
    log_(line + reading);
}

void PtyHost::Serve(const std::vector<std::uint8_t>& frame, std::int64_t receivedUs) {
    MasterLine master;
    platform::LineSettings settings;
    if (ReadLineSettings(master_, settings)) {
        master = {settings.baud, settings.parity, settings.stopBits, settings.dataBits};
        // A pty drops the parity enable bit, so a master set to 8e1 reads as 8n1 here. A display
        // on 8e1 takes such a master for its own: that is the one reading it can be.
        if (settings.parity == platform::Parity::None && settings.stopBits == 1 &&
            display_.FramingCode() == 2)
            master.parity = platform::Parity::Even;
    } else {
        master.dataBits = 0;  // unknown: no match
    }
    const Answer answer = display_.Receive(frame, master);
    Note("<-", frame, answer.request);
    if (answer.bytes.empty()) {
        Note("--", {}, answer.reply);
        return;
    }
    // Hand the bytes over as the line would deliver them.
    const Steady::time_point start{std::chrono::microseconds(receivedUs)};
    std::vector<std::uint8_t> sent;
    std::size_t next = 0;
    while (next < answer.bytes.size()) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(answer.bytes[next].atUs));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start).count();
        std::vector<std::uint8_t> chunk;
        while (next < answer.bytes.size() && answer.bytes[next].atUs <= elapsed)
            chunk.push_back(answer.bytes[next++].value);
        // A program that closed the port meanwhile gets nothing; that is no error here.
        if (write(master_, chunk.data(), chunk.size()) < 0) break;
        sent.insert(sent.end(), chunk.begin(), chunk.end());
    }
    Note("->", sent, answer.reply);
}

void PtyHost::Run(const std::atomic<bool>& stop) {
    std::vector<std::uint8_t> frame;
    std::int64_t lastByteUs = 0;
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   Steady::now().time_since_epoch())
            .count();
    };
    while (!stop) {
        pollfd p{master_, POLLIN, 0};
        const int ready = poll(&p, 1, frame.empty() ? 50 : kFrameGapMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (!frame.empty()) Serve(frame, lastByteUs);
            frame.clear();
            continue;
        }
        if (p.revents & POLLIN) {
            std::uint8_t buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                frame.insert(frame.end(), buffer, buffer + n);
                lastByteUs = now();
                continue;
            }
        }
        // No program has the slave side open (it closed its port): wait for the next one.
        frame.clear();
        std::this_thread::sleep_for(kIdle);
    }
}

void PtyHost::Start() {
    Stop();
    stop_ = false;
    thread_ = std::thread([this] { Run(stop_); });
}

void PtyHost::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace sim
