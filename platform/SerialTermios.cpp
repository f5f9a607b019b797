// The termios device backend. It speaks to the kernel through termios2 (TCGETS2/TCSETS2) so
// that 14400 bit/s, which has no B constant, can be set with BOTHER; glibc's <termios.h>
// cannot be mixed with the kernel's termios2, so this file uses the kernel headers only.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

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

int Ioctl(int fd, unsigned long request, void* arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

class TermiosPort final : public SerialPort {
  public:
    explicit TermiosPort(int fd) : fd_(fd) {}
    ~TermiosPort() override { close(fd_); }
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
        const bool applied = Ioctl(fd_, TCSETS2, &t) == 0;

        // Direction control by the driver where it can; a port that cannot (a pty, most
        // plain UARTs) is driven by hand around each write.
        serial_rs485 rs485{};
        rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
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

    long Write(const std::uint8_t* data, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = write(fd_, data + done, length - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return done > 0 ? static_cast<long>(done) : -1;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long>(done);
    }

    bool WaitTransmitted() override {
        // TCSBRK with a non-zero argument is tcdrain.
        int result;
        do {
            result = ioctl(fd_, TCSBRK, 1);
        } while (result < 0 && errno == EINTR);
        return result == 0;
    }

    long BytesWaiting() override {
        int waiting = 0;
        if (Ioctl(fd_, FIONREAD, &waiting) < 0) return -1;
        return waiting;
    }

    long Read(std::uint8_t* data, std::size_t length) override {
        ssize_t n;
        do {
            n = read(fd_, data, length);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return errno == EAGAIN ? 0 : -1;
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
    int fd_;
};

}  // namespace

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path) {
    // Non-blocking so that the open itself never waits for a modem line.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Only terminals are serial ports.
    termios2 probe{};
    if (Ioctl(fd, TCGETS2, &probe) < 0) {
        close(fd);
        return nullptr;
    }
    // Another program (or another copy of this one) holding the port makes this open fail;
    // root ignores TIOCEXCL, so the lock is what refuses a second open by root.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    // Writes block until the bytes are queued; reads never wait since VMIN and VTIME are 0.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<TermiosPort>(fd);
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
