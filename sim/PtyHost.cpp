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

namespace sim {

namespace {

using Steady = std::chrono::steady_clock;

// The silence that ends a request frame (kRequestGapMs): a program writes a frame in one piece,
// so the pty hands it over at once; the gap only has to be longer than the scheduler's
// hiccups.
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

// What to say after any trouble with the link path.
constexpr const char* kPassInstead = "; pass --link PATH in a folder you can write, or --no-link";

}  // namespace

bool RequestBuffer::Add(const std::uint8_t* data, std::size_t length) {
    if (bytes_.capacity() < kCapacity) bytes_.reserve(kCapacity);
    const std::size_t taken = std::min(kCapacity - bytes_.size(), length);
    bytes_.insert(bytes_.end(), data, data + taken);
    const bool firstDropped = dropped_ == 0 && taken < length;
    dropped_ += length - taken;
    return firstDropped;
}

void RequestBuffer::Clear() {
    bytes_.clear();
    dropped_ = 0;
}

std::vector<Batch> PlanBatches(const std::vector<TimedByte>& bytes, std::int64_t periodUs) {
    std::vector<Batch> batches;
    std::int64_t last = std::numeric_limits<std::int64_t>::min() / 2;
    for (std::size_t next = 0; next < bytes.size();) {
        // The first byte of a batch came after the last write, so it waits less than a period.
        const std::int64_t at = std::max(bytes[next].atUs, last + periodUs);
        std::size_t count = 0;
        for (; next < bytes.size() && bytes[next].atUs <= at; ++next) ++count;
        batches.push_back({at, count});
        last = at;
    }
    return batches;
}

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
    if (!log_) return;
    std::string line = TimeOfDay() + " " + direction + " ";
    if (!bytes.empty()) line += Hex(bytes.data(), bytes.size()) + " .. ";
    log_(line + reading);
}

void PtyHost::Serve(const RequestBuffer& request, std::int64_t receivedUs) {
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
    const Answer answer = display_.Receive(request.Bytes(), master);
    std::string reading = answer.request;
    if (request.Dropped() > 0)
        reading += " (" + std::to_string(request.Dropped()) +
                   " more bytes dropped: the buffer holds " +
                   std::to_string(RequestBuffer::kCapacity) + ")";
    Note("<-", request.Bytes(), reading);
    if (answer.bytes.empty()) {
        Note("--", {}, answer.reply);
        return;
    }
    // Hand the bytes over as the line would deliver them.
    std::vector<std::uint8_t> values;
    for (const TimedByte& b : answer.bytes) values.push_back(b.value);
    const Steady::time_point start{std::chrono::microseconds(receivedUs)};
    std::size_t sent = 0;
    for (const Batch& batch : PlanBatches(answer.bytes, batchPeriodUs_)) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(batch.atUs));
        // A program that closed the port meanwhile gets nothing; that is no error here.
        const ssize_t n = write(master_, values.data() + sent, batch.count);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if (n != static_cast<ssize_t>(batch.count)) break;
    }
    Note("->", {values.begin(), values.begin() + static_cast<std::ptrdiff_t>(sent)}, answer.reply);
}

void PtyHost::Run(const std::atomic<bool>& stop) {
    RequestBuffer request;
    std::int64_t lastByteUs = 0;
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   Steady::now().time_since_epoch())
            .count();
    };
    while (!stop) {
        pollfd p{master_, POLLIN, 0};
        const int ready = poll(&p, 1, request.Empty() ? 50 : PtyHost::kRequestGapMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (!request.Empty()) Serve(request, lastByteUs);
            request.Clear();
            continue;
        }
        if (p.revents & POLLIN) {
            std::uint8_t buffer[512];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) {
                if (request.Add(buffer, static_cast<std::size_t>(n)))
                    Note("!!", {},
                         "request buffer full at " + std::to_string(RequestBuffer::kCapacity) +
                             " bytes: dropping what follows until the line falls silent");
                lastByteUs = now();
                continue;
            }
        }
        // No program has the slave side open (it closed its port): wait for the next one.
        request.Clear();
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
