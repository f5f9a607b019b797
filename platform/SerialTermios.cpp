// The serial device transport (termios). It speaks to the kernel through termios2
// (TCGETS2/TCSETS2) so that 14400 bit/s, which has no B constant, can be set with BOTHER;
// glibc's <termios.h> cannot be mixed with the kernel's termios2, so this file uses the kernel
// headers only.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Serial.h"

namespace platform {

namespace {

speed_t StandardSpeed(std::uint32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return 0;
    }
}

std::uint32_t RateOf(const termios2& t) {
    switch (t.c_cflag & CBAUD) {
        case BOTHER:
            return t.c_ospeed;
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return t.c_ospeed;
    }
}

std::int64_t NowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

// Beyond a frame's own line time, what a USB adapter's latency and a UART's FIFO may add
// before its last byte has left.
constexpr std::int64_t kSendMarginUs = 100000;

int Ioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

class TermiosPort final : public Transport {
  public:
    explicit TermiosPort(int fd) : fd_(fd) {}
    ~TermiosPort() override {
        // The exclusive flag belongs to the terminal, not to this descriptor: on a pty it
        // outlives the close and would refuse the next open by anybody but root.
        ioctl(fd_, TIOCNXCL);
        close(fd_);
    }
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    bool Configure(const SerialSettings& settings) override {
        termios2 t{};
        if (Ioctl(fd_, TCGETS2, &t) < 0) return false;
        // Raw: no break handling, no character translation, no software flow control; bytes
        // such as 0x03, 0x0D, 0x11 and 0x13 pass untouched. Parity errors are checked.
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                            ICRNL | IUCLC | IXON | IXOFF | IXANY | IGNPAR);
        t.c_iflag |= INPCK;
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CRTSCTS | HUPCL);
        t.c_cflag |= CS8 | CREAD | CLOCAL;
        if (settings.setFraming) {
            t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CSTOPB | CMSPAR);
            if (settings.parity != Parity::None) t.c_cflag |= PARENB;
            if (settings.parity == Parity::Odd) t.c_cflag |= PARODD;
            if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
        }
        // Reads return at once with what is there.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
        if (speed_t code = StandardSpeed(settings.baud)) {
            t.c_cflag |= code;
        } else {
            t.c_cflag |= BOTHER;
        }
        t.c_ispeed = settings.baud;
        t.c_ospeed = settings.baud;
        // Start, 8 data bits, parity or a second stop bit, stop bit.
        const int bits = 10 + ((t.c_cflag & PARENB) || (t.c_cflag & CSTOPB) ? 1 : 0);
        charUs_ = (std::int64_t{bits} * 1000000 + settings.baud - 1) / std::max(settings.baud, 1u);
        const bool applied = Ioctl(fd_, TCSETS2, &t) == 0;

        // Direction control by the driver where it can; a port that cannot (a pty, most
        // plain UARTs) is driven by hand around each write.
        // A listener turns it off: it never sends, and RTS stays low for good.
        serial_rs485 rs485{};
        if (!settings.listenOnly) rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        Ioctl(fd_, TIOCSRS485, &rs485);
        // Opening a tty raises DTR and RTS; DTR stays off, and RTS low keeps the RS-485
        // transceiver listening until the first request goes out.
        int lines = TIOCM_DTR | TIOCM_RTS;
        Ioctl(fd_, TIOCMBIC, &lines);
        return applied;
    }

    bool SetRts(bool on) override {
        int rts = TIOCM_RTS;
        const int result = Ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &rts);
        // A device without modem lines (a pty) has no RTS to drive; that is no failure.
        return result == 0 || errno == ENOTTY || errno == EINVAL;
    }

    // The port is non-blocking: a write that the device does not take within the frame's
    // line time plus a margin fails instead of freezing the window for good.
    long Write(const std::uint8_t* data, std::size_t length) override {
        deadlineUs_ = NowUs() + static_cast<std::int64_t>(length) * charUs_ + kSendMarginUs;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = write(fd_, data + done, length - done);
            if (n >= 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            NoteLoss(errno);
            if (errno != EAGAIN || !WaitWritable()) break;
        }
        return done > 0 ? static_cast<long>(done) : -1;
    }

    // Until the output queue is empty, bounded by the deadline of the last write; then
    // tcdrain, which the kernel bounds itself for what is left in the transmitter.
    bool WaitTransmitted() override {
        for (;;) {
            int queued = 0;
            if (Ioctl(fd_, TIOCOUTQ, &queued) < 0) break;  // cannot tell: leave it to tcdrain
            if (queued == 0) break;
            if (NowUs() >= deadlineUs_) return false;
            const timespec step{0, 1000000};
            nanosleep(&step, nullptr);
        }
        int result;
        do {
            result = ioctl(fd_, TCSBRK, 1);  // TCSBRK with a non-zero argument is tcdrain
        } while (result < 0 && errno == EINTR);
        return result == 0;
    }

    long BytesWaiting() override {
        int waiting = 0;
        if (Ioctl(fd_, FIONREAD, &waiting) < 0) {
            NoteLoss(errno);
            return -1;
        }
        return waiting;
    }

    // A terminal reports a hang-up (a USB adapter unplugged, a pty whose other side closed)
    // whatever events are asked for; CLOCAL keeps a modem line from ever causing one.
    bool DeviceGone() override {
        if (gone_) return true;
        pollfd p{fd_, 0, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) gone_ = true;
        return gone_;
    }

    bool WaitForInput(std::uint32_t us) override {
        pollfd p{fd_, POLLIN, 0};
        const timespec timeout{static_cast<time_t>(us / 1'000'000),
                               static_cast<long>(us % 1'000'000) * 1000};
        // A signal ends the wait early (ppoll is never restarted), so a stop is seen at once.
        if (ppoll(&p, 1, &timeout, nullptr) <= 0) return false;
        // A device that hung up (a pty whose other side closed) reads as empty, not as an
        // error: the next read that finds nothing says it is gone.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp_ = true;
        return (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    long Read(std::uint8_t* data, std::size_t length) override {
        ssize_t n;
        do {
            n = read(fd_, data, length);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN && !hungUp_) return 0;
            NoteLoss(errno);
            return -1;
        }
        if (n == 0 && hungUp_) return -1;
        return static_cast<long>(n);
    }

    bool Purge(bool input, bool output) override {
        if (!input && !output) return true;
        const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
        int result;
        do {
            result = ioctl(fd_, TCFLSH, which);
        } while (result < 0 && errno == EINTR);
        return result == 0;
    }

  private:
    // The errors a device that has gone answers with.
    void NoteLoss(int error) {
        if (error == EIO || error == ENXIO || error == ENODEV) gone_ = true;
    }

    bool WaitWritable() {
        for (;;) {
            const std::int64_t left = deadlineUs_ - NowUs();
            if (left <= 0) return false;
            pollfd p{fd_, POLLOUT, 0};
            const int ready = poll(&p, 1, static_cast<int>((left + 999) / 1000));
            if (ready > 0) return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
            if (ready == 0) return false;
            if (errno != EINTR) return false;
        }
    }

    int fd_;
    std::int64_t charUs_ = 1146;  // 11 bits at 9600 bit/s until configured
    std::int64_t deadlineUs_ = 0;
    bool hungUp_ = false;  // a wait saw the device hang up
    bool gone_ = false;    // a call failed with the device's loss, or it hung up
};

// The name of a user or group id; the number when the system has no name for it.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    return found ? found->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    return found ? found->gr_name : std::to_string(gid);
}

// Whether the account is listed in group gid (as member or by its primary group) while this
// process does not carry it: the group was given after the login the process descends from.
bool InGroupButNotInSession(gid_t gid) {
    if (getegid() == gid) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    if (getgroups(static_cast<int>(groups.size()), groups.data()) >= 0 &&
        std::find(groups.begin(), groups.end(), gid) != groups.end())
        return false;
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* me = nullptr;
    getpwuid_r(geteuid(), &user, buffer.data(), buffer.size(), &me);
    if (!me) return false;
    if (me->pw_gid == gid) return true;
    std::vector<char> groupBuffer(65536);
    group entry{};
    group* found = nullptr;
    getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &found);
    if (!found) return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, me->pw_name) == 0) return true;
    return false;
}

// The process holding a flock on the device, as /proc/locks tells it (pid 0 when nobody does
// or the holder is outside this process's view).
void FindLockHolder(const std::string& path, PortCheck& check) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, device;
        long pid = 0;
        fields >> id >> kind;
        if (kind == "->") continue;  // a waiter, not the holder
        fields >> mode >> access >> pid >> device;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (kind != "FLOCK" ||
            std::sscanf(device.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3)
            continue;
        if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino) {
            check.holderPid = static_cast<int>(pid);
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::getline(comm, check.holderName);
            return;
        }
    }
}

// Says why opening `path` failed at `step`, with what the operator needs to act on it.
int Fail(const std::string& path, OpenStep step, int error, PortCheck& check) {
    check.state = StateAfterFailure(step, error);
    check.error = error;
    struct stat st {};
    if (check.state == PortState::PermissionDenied && stat(path.c_str(), &st) == 0) {
        check.group = GroupName(st.st_gid);
        check.owner = UserName(st.st_uid);
        check.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        check.inGroupNotSession = check.groupMayOpen && InGroupButNotInSession(st.st_gid);
    }
    if (check.state == PortState::Busy) FindLockHolder(path, check);
    return -1;
}

// Opens a device node as the link does, up to and with the lock but without TIOCEXCL; -1 with
// `check` saying why when it cannot. With probeLines (the check, not the open) a slot with no
// hardware behind it counts as no device too.
int OpenNode(const std::string& path, PortCheck& check, bool probeLines) {
    check = PortCheck{};
    check.device = path;
    // Non-blocking so that the open itself never waits for a modem line.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(path, OpenStep::Open, errno, check);
    const auto failAfterOpen = [&](OpenStep step) {
        const int error = errno;
        close(fd);
        return Fail(path, step, error, check);
    };
    // Only terminals are serial ports.
    termios2 probe{};
    if (Ioctl(fd, TCGETS2, &probe) < 0) return failAfterOpen(OpenStep::Terminal);
    // Another program (or another copy of this one) holding the port makes this open fail.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) return failAfterOpen(OpenStep::Lock);
    // A serial slot with no chip behind it (most of /dev/ttyS*) opens, then fails every
    // transfer; asked for its modem lines it says so at once. The link still opens it, as the
    // program always has (its exchanges then report the missing reply); the check says why.
    int lines = 0;
    if (probeLines && Ioctl(fd, TIOCMGET, &lines) < 0 &&
        StateAfterFailure(OpenStep::Lines, errno) != PortState::Ready)
        return failAfterOpen(OpenStep::Lines);
    check.state = PortState::Ready;
    return fd;
}

}  // namespace

int MostComPorts() {
    return kPortCount;
}

std::string DefaultComTarget(int port) {
    return "/dev/ttyS" + std::to_string(port);
}

bool IsDevicePath(const std::string& target) {
    return !target.empty() && target.front() == '/';
}

bool ComNamesItsDevice() {
    return false;
}

bool IsNoHardwareError(int error) {
    return error == EIO;
}

std::unique_ptr<Transport> OpenSerialDevice(const std::string& path, PortCheck* why) {
    PortCheck check;
    const int fd = OpenNode(path, check, false);
    if (fd < 0) {
        if (why) *why = check;
        return nullptr;
    }
    // Root ignores TIOCEXCL; the lock taken above is what refuses a second open by root.
    ioctl(fd, TIOCEXCL);
    // The descriptor stays non-blocking: reads never wait, and writes wait only up to their
    // deadline.
    return std::make_unique<TermiosPort>(fd);
}

PortState StateAfterFailure(OpenStep step, int error) {
    const bool gone = error == ENOENT || error == ENXIO || error == ENODEV;
    switch (step) {
        case OpenStep::Open:
            if (gone || error == ENOTDIR) return PortState::NoDevice;
            if (error == EACCES || error == EPERM) return PortState::PermissionDenied;
            if (error == EBUSY) return PortState::Busy;  // TIOCEXCL of another program
            return PortState::Failed;
        case OpenStep::Terminal:
            if (error == ENOTTY || error == EINVAL) return PortState::NotSerial;
            if (gone || error == EIO) return PortState::NoDevice;
            return PortState::Failed;
        case OpenStep::Lock:
            return error == EWOULDBLOCK ? PortState::Busy : PortState::Failed;
        case OpenStep::Lines:
            // A device without modem lines (a pty) is no failure.
            if (gone || error == EIO) return PortState::NoDevice;
            return PortState::Ready;
    }
    return PortState::Failed;
}

PortCheck CheckDevice(const std::string& path) {
    PortCheck check;
    const int fd = OpenNode(path, check, true);
    if (fd >= 0) close(fd);
    return check;
}

bool ReadLineSettings(int fd, LineSettings& out) {
    termios2 t{};
    if (Ioctl(fd, TCGETS2, &t) < 0) return false;
    out.baud = RateOf(t);
    // A pseudo-terminal clears PARENB whatever its user set, but keeps PARODD: odd parity
    // stays visible there, even parity looks like none.
    if (t.c_cflag & PARODD)
        out.parity = Parity::Odd;
    else
        out.parity = (t.c_cflag & PARENB) ? Parity::Even : Parity::None;
    out.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            out.dataBits = 5;
            break;
        case CS6:
            out.dataBits = 6;
            break;
        case CS7:
            out.dataBits = 7;
            break;
        default:
            out.dataBits = 8;
            break;
    }
    out.parityCheck = (t.c_iflag & INPCK) != 0;
    out.raw = !(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) &&
              !(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP)) &&
              !(t.c_cflag & CRTSCTS);
    return true;
}

}  // namespace platform
