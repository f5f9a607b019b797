#include "sim/PtyHost.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "platform/Clock.h"
#include "sim/HostShared.h"
#include "sim/Pty.h"

namespace sim {

namespace {

// How often a host with no program on the slave side looks again.
constexpr auto kIdle = std::chrono::milliseconds(20);


}  // namespace

PtyHost::PtyHost(Display& display) : displays_{&display} {}

PtyHost::PtyHost(std::vector<Display*> displays) : displays_(std::move(displays)) {}

PtyHost::~PtyHost() {
    Stop();
}

std::string PtyHost::DefaultLinkPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // A runtime folder inherited from another account (after su) is no place of this user's.
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid() && access(runtime, W_OK) == 0)
        return std::string(runtime) + "/ht527x-sim";
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    const passwd* user = getpwuid(geteuid());
    return (temp /
            ("ht527x-sim-" + (user ? std::string(user->pw_name) : std::to_string(geteuid()))))
        .string();
}

bool PtyHost::Open(const std::string& linkPath, std::string& error) {
    return line_.Open(linkPath, error);
}

bool PtyHost::OpenTap(const std::string& path, std::string& error) {
    auto tap = std::make_unique<Pty>("--tap");
    if (!tap->Open(path, error)) return false;
    // Nothing the tap carries comes back from its own terminal (no echo, no translation).
    if (!tap->MakeRaw()) {
        error = std::string("cannot set the tap's terminal raw: ") + std::strerror(errno);
        return false;
    }
    tapPty_ = std::move(tap);
    return true;
}

void PtyHost::Note(const char* direction, const std::vector<std::uint8_t>& bytes,
                   const std::string& reading) {
    if (!log_) return;
    // The tap's thread notes too.
    const std::lock_guard<std::mutex> lock(logMutex_);
    log_(HostLogLine(direction, bytes, reading));
}

MasterLine PtyHost::MasterSide() {
    MasterLine master;
    platform::LineSettings settings;
    if (!ReadLineSettings(line_.Fd(), settings)) {
        master.dataBits = 0;  // unknown: no match
        return master;
    }
    master = {settings.baud, settings.parity, settings.stopBits, settings.dataBits};
    // A pty drops the parity enable bit, so a master set to 8e1 reads as 8n1 here. A display on
    // 8e1 takes such a master for its own: that is the one reading it can be.
    if (settings.parity == platform::Parity::None && settings.stopBits == 1 &&
        displays_.front()->FramingCode() == 2)
        master.parity = platform::Parity::Even;
    return master;
}

const std::string& PtyHost::TapDevicePath() const {
    static const std::string kNone;
    return tapPty_ ? tapPty_->DevicePath() : kNone;
}

void PtyHost::ServeTap(const std::atomic<bool>& stop) {
    // Its own thread, so that nothing the line's side waits for (a program closing its port
    // can hold the pty for milliseconds) puts a gap into a frame on the copy.
    std::int64_t lastWriteUs = std::numeric_limits<std::int64_t>::min() / 2;
    std::unique_lock<std::mutex> lock(tapMutex_);
    while (!stop) {
        const std::int64_t now = platform::MonotonicUs();
        pollfd p{tapPty_->Fd(), POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        // Nobody has the tap open: a second adapter that is not plugged in hears nothing.
        if (ready > 0 && (p.revents & POLLHUP)) tap_.Drop();
        if (ready > 0 && (p.revents & POLLIN)) {
            std::uint8_t buffer[512];
            const ssize_t n = read(tapPty_->Fd(), buffer, sizeof buffer);
            if (n > 0)
                Note("!!", {buffer, buffer + n},
                     std::to_string(n) +
                         " bytes sent on the tap, dropped: a listener must not send");
        }
        if (tap_.Due(now) > 0 && now >= lastWriteUs + batchPeriodUs_) {
            std::uint8_t bytes[512];
            const std::size_t n = tap_.Take(now, bytes, sizeof bytes);
            // A listener that does not keep up loses what does not fit its queue.
            if (write(tapPty_->Fd(), bytes, n) < 0 && errno != EAGAIN) tap_.Drop();
            lastWriteUs = now;
            continue;
        }
        // A listener's bytes, and one that comes or goes, are looked for every 20 ms.
        std::int64_t wakeUs = now + 20'000;
        if (const std::optional<std::int64_t> next = tap_.NextEventUs())
            wakeUs = std::min(wakeUs, std::max(*next, lastWriteUs + batchPeriodUs_));
        tapWake_.wait_for(lock, std::chrono::microseconds(std::max<std::int64_t>(0, wakeUs - now)));
    }
}

void PtyHost::Run(const std::atomic<bool>& stop) {
    DisplayPort port(displays_);
    port.SetNote([this](const char* direction, const std::vector<std::uint8_t>& bytes,
                        const std::string& reading) { Note(direction, bytes, reading); });
    std::atomic<bool> tapStop{false};
    std::thread tapThread;
    if (tapPty_) {
        port.SetWire([this, &port](const std::vector<std::uint8_t>& bytes, std::int64_t fromUs,
                                   std::int64_t untilUs) {
            const std::lock_guard<std::mutex> lock(tapMutex_);
            tap_.Add(bytes, fromUs, untilUs, port.CharUs(), platform::MonotonicUs());
            tapWake_.notify_one();
        });
        tapThread = std::thread([this, &tapStop] { ServeTap(tapStop); });
    }
    constexpr std::int64_t kLookUs = 50'000;  // how often `stop` is looked at
    std::int64_t lastWriteUs = std::numeric_limits<std::int64_t>::min() / 2;
    const int master = line_.Fd();
    while (!stop) {
        std::int64_t now = platform::MonotonicUs();
        port.RunUntil(now);
        // Hand over what has arrived at the master by now, at most one write a batch period.
        if (port.Due(now) > 0 && now >= lastWriteUs + batchPeriodUs_) {
            std::uint8_t bytes[512];
            const std::size_t n = port.Take(now, bytes, sizeof bytes);
            // A program that closed the port meanwhile gets nothing; that is no error here.
            if (write(master, bytes, n) < 0) port.Reset();
            lastWriteUs = now;
            continue;
        }
        const int ready = WaitForInput(master, port, now, lastWriteUs + batchPeriodUs_, kLookUs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        if (ready & POLLIN) {
            std::uint8_t buffer[512];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                port.Hear(buffer, static_cast<std::size_t>(n), platform::MonotonicUs(),
                          MasterSide());
                continue;
            }
        }
        // No program has the slave side open (it closed its port): what it wrote is on the line
        // all the same (a broadcast is closed on at once); then wait for the next one.
        port.EndRequest();
        port.Reset();
        std::this_thread::sleep_for(kIdle);
    }
    if (tapThread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(tapMutex_);
            tapStop = true;
        }
        tapWake_.notify_one();
        tapThread.join();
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
