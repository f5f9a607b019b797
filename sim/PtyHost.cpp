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

namespace sim {

namespace {

// How often a host with no program on the slave side looks again.
constexpr auto kIdle = std::chrono::milliseconds(20);

// What to say after any trouble with the link path.
constexpr const char* kPassInstead = "; pass --link PATH in a folder you can write, or --no-link";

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
    // Removed while still held, so that no second host ever locks a name that is going away.
    if (lock_ >= 0) {
        unlink(lockPath_.c_str());
        close(lock_);
    }
    if (master_ >= 0) close(master_);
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

bool PtyHost::Lock(const std::string& linkPath, std::string& error) {
    const std::string lockPath = linkPath + ".lock";
    // A host that is just ending removes its lock file; what is locked must still be the file
    // of that name, else try again with the new one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot make the lock file " + lockPath + ": " + std::strerror(errno) +
                    kPassInstead;
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            char pid[16] = {};
            const ssize_t n = read(fd, pid, sizeof pid - 1);
            close(fd);
            error = linkPath + " is served by a running ht527x-sim" +
                    (n > 0 ? " (pid " + std::string(pid, static_cast<std::size_t>(n)) + ")" : "") +
                    "; stop it, or pass another --link PATH, or --no-link";
            return false;
        }
        struct stat held {
        }, named{};
        if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            const std::string pid = std::to_string(getpid());
            if (ftruncate(fd, 0) != 0 || write(fd, pid.data(), pid.size()) < 0) {
                // The pid is only for the message of a second host; the lock is what counts.
            }
            lock_ = fd;
            lockPath_ = lockPath;
            return true;
        }
        close(fd);
    }
    error = "cannot lock " + lockPath + kPassInstead;
    return false;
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
    if (!Lock(linkPath, error)) return false;

    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is no symlink; not replacing it" + kPassInstead;
            return false;
        }
        // Left by a host that ended without removing it: nobody holds its lock.
        unlink(linkPath.c_str());
    }
    if (symlink(devicePath_.c_str(), linkPath.c_str()) != 0) {
        error = "cannot make the symlink " + linkPath + ": " + std::strerror(errno) + kPassInstead;
        return false;
    }
    linkPath_ = linkPath;
    return true;
}

void PtyHost::Note(const char* direction, const std::vector<std::uint8_t>& bytes,
                   const std::string& reading) {
    if (log_) log_(HostLogLine(direction, bytes, reading));
}

MasterLine PtyHost::MasterSide() {
    MasterLine master;
    platform::LineSettings settings;
    if (!ReadLineSettings(master_, settings)) {
        master.dataBits = 0;  // unknown: no match
        return master;
    }
    master = {settings.baud, settings.parity, settings.stopBits, settings.dataBits};
    // A pty drops the parity enable bit, so a master set to 8e1 reads as 8n1 here. A display on
    // 8e1 takes such a master for its own: that is the one reading it can be.
    if (settings.parity == platform::Parity::None && settings.stopBits == 1 &&
        display_.FramingCode() == 2)
        master.parity = platform::Parity::Even;
    return master;
}

void PtyHost::Run(const std::atomic<bool>& stop) {
    DisplayPort port(display_);
    port.SetNote([this](const char* direction, const std::vector<std::uint8_t>& bytes,
                        const std::string& reading) { Note(direction, bytes, reading); });
    constexpr std::int64_t kLookUs = 50'000;  // how often `stop` is looked at
    std::int64_t lastWriteUs = std::numeric_limits<std::int64_t>::min() / 2;
    while (!stop) {
        std::int64_t now = platform::MonotonicUs();
        port.RunUntil(now);
        // Hand over what has arrived at the master by now, at most one write a batch period.
        if (port.Due(now) > 0 && now >= lastWriteUs + batchPeriodUs_) {
            std::uint8_t bytes[512];
            const std::size_t n = port.Take(now, bytes, sizeof bytes);
            // A program that closed the port meanwhile gets nothing; that is no error here.
            if (write(master_, bytes, n) < 0) port.Reset();
            lastWriteUs = now;
            continue;
        }
        const int ready = WaitForInput(master_, port, now, lastWriteUs + batchPeriodUs_, kLookUs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        if (ready & POLLIN) {
            std::uint8_t buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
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
