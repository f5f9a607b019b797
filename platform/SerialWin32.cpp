// The serial device transport on Windows: a COM port opened as a file, set through its device
// control block, read only for what its input queue already holds.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <set>

#include "platform/Process.h"
#include "platform/Serial.h"

namespace platform {

namespace {

// Input and output queues: a whole frame of the link and more.
constexpr DWORD kQueueBytes = 300;
// Beyond a frame's own line time, what a USB adapter's latency and a UART's FIFO may add
// before its last byte has left.
constexpr std::int64_t kSendMarginUs = 100000;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The devices this process has open: Windows does not say who holds a port, but a check can
// tell its own program from another.
std::mutex openMutex;
std::set<std::string>& OpenDevices() {
    static std::set<std::string> devices;
    return devices;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsComName(const std::string& target) {
    return ComNumberOf(target) >= 0;
}

// The name CreateFile takes: COMn as \\.\COMn (the plain name works only up to COM9).
std::string DevicePath(const std::string& target) {
    return IsComName(target) ? "\\\\.\\" + Upper(target) : target;
}

PortState StateOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_NAME:
            return PortState::NoDevice;
        // A COM port that another program holds answers "access denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return PortState::Busy;
        default:
            return PortState::Failed;
    }
}

// A copy of this program holding a port holds a named mutex for it too. Windows itself refuses
// a second open of a port (share mode 0), but wine does not on a pseudo-terminal or a UART:
// there the mutex is what refuses a second copy, as the flock does on Linux.
class PortClaim {
  public:
    explicit PortClaim(const std::string& device) {
        std::string name = "Local\\ht527x-port-";
        for (char c : Upper(device)) name += c == '\\' ? '_' : c;
        mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
        held_ = mutex_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    ~PortClaim() {
        if (mutex_) CloseHandle(mutex_);
    }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    bool Held() const { return held_; }

  private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

class Win32Port final : public Transport {
  public:
    Win32Port(HANDLE handle, std::string device, std::unique_ptr<PortClaim> claim)
        : handle_(handle), device_(std::move(device)), claim_(std::move(claim)) {
        BoundWrites();
        std::lock_guard lock(openMutex);
        OpenDevices().insert(device_);
    }
    ~Win32Port() override {
        CloseHandle(handle_);
        std::lock_guard lock(openMutex);
        OpenDevices().erase(device_);
    }
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;

    bool Configure(const SerialSettings& settings) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle_, &dcb)) return false;
        dcb.BaudRate = settings.baud;
        dcb.ByteSize = 8;
        dcb.fBinary = TRUE;
        dcb.fParity = TRUE;  // parity checked, also where the framing has none
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        // Binary frames: no flow control, no character replaced or dropped, and a line error
        // never stalls the port (the next count clears it; the CRC judges the frame).
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        if (settings.setFraming) {
            dcb.Parity = settings.parity == Parity::Even  ? EVENPARITY
                         : settings.parity == Parity::Odd ? ODDPARITY
                                                          : NOPARITY;
            dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
        }
        const bool framed = dcb.Parity != NOPARITY || dcb.StopBits == TWOSTOPBITS;
        charUs_ = ((framed ? 11 : 10) * std::int64_t{1000000} + settings.baud - 1) /
                  std::max<std::uint32_t>(settings.baud, 1);
        // The driver raises RTS while it sends; one that cannot (wine refuses it with error 50)
        // keeps RTS low, and SetRts drives it around each send.
        dcb.fRtsControl = RTS_CONTROL_TOGGLE;
        rts_ = Rts::Toggle;
        bool applied = SetCommState(handle_, &dcb);
        if (!applied) {
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            rts_ = Rts::ByHand;
            applied = SetCommState(handle_, &dcb);
        }
        EscapeCommFunction(handle_, CLRDTR);
        return applied && BoundWrites();
    }

    // A write ends within its line time and a margin, as on Linux, even where the driver has
    // stalled (a Bluetooth serial port whose device went away): what is not written by then is
    // not sent. A read returns at once with what the queue holds.
    bool BoundWrites() {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.WriteTotalTimeoutMultiplier = static_cast<DWORD>((charUs_ + 999) / 1000);
        timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kSendMarginUs / 1000);
        return SetCommTimeouts(handle_, &timeouts) != 0;
    }

    bool SetRts(bool on) override {
        if (rts_ == Rts::None) return true;
        if (EscapeCommFunction(handle_, on ? SETRTS : CLRRTS)) return true;
        // In toggle mode the driver owns RTS; a driver without RTS (error 50, "not supported",
        // as wine answers on a pseudo-terminal) is used without it from now on.
        if (rts_ == Rts::Toggle) return true;
        if (GetLastError() == ERROR_NOT_SUPPORTED || GetLastError() == ERROR_INVALID_PARAMETER) {
            rts_ = Rts::None;
            return true;
        }
        return false;
    }

    long Write(const std::uint8_t* data, std::size_t length) override {
        deadlineUs_ = NowUs() + static_cast<std::int64_t>(length) * charUs_ + kSendMarginUs;
        DWORD written = 0;
        if (!WriteFile(handle_, data, static_cast<DWORD>(length), &written, nullptr) &&
            written == 0)
            return -1;
        return written > 0 ? static_cast<long>(written) : -1;
    }

    // Until the output queue is empty, bounded by the last write's line time and a margin,
    // then a flush. An EV_TXEMPTY wait, as the event mask offers, never ends when the
    // transmitter emptied before it began, so it is not used.
    bool WaitTransmitted() override {
        for (;;) {
            COMSTAT status{};
            DWORD errors = 0;
            if (!ClearCommError(handle_, &errors, &status)) return false;
            if (status.cbOutQue == 0) break;
            if (NowUs() >= deadlineUs_) return false;
            SleepThread(1);
        }
        FlushFileBuffers(handle_);
        return true;
    }

    // A USB adapter pulled out fails every call on its handle with one of these.
    bool DeviceGone() override {
        COMSTAT status{};
        DWORD errors = 0;
        if (ClearCommError(handle_, &errors, &status)) return false;
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND ||
               error == ERROR_DEVICE_REMOVED || error == ERROR_GEN_FAILURE ||
               error == ERROR_INVALID_HANDLE || error == ERROR_FILE_NOT_FOUND;
    }

    long BytesWaiting() override {
        COMSTAT status{};
        DWORD errors = 0;
        if (!ClearCommError(handle_, &errors, &status)) return -1;
        return static_cast<long>(status.cbInQue);
    }

    // Asking for no more than the queue holds keeps a read from waiting, whatever time-outs a
    // driver keeps.
    long Read(std::uint8_t* data, std::size_t length) override {
        const long waiting = BytesWaiting();
        if (waiting <= 0) return waiting;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, waiting));
        DWORD got = 0;
        if (!ReadFile(handle_, data, wanted, &got, nullptr)) return -1;
        return static_cast<long>(got);
    }

    bool Purge(bool input, bool output) override {
        if (!input && !output) return true;
        const DWORD which = (input ? PURGE_RXCLEAR | PURGE_RXABORT : 0) |
                            (output ? PURGE_TXCLEAR | PURGE_TXABORT : 0);
        return PurgeComm(handle_, which) != 0;
    }

  private:
    enum class Rts { Toggle, ByHand, None };

    HANDLE handle_;
    std::string device_;
    std::unique_ptr<PortClaim> claim_;
    Rts rts_ = Rts::Toggle;
    std::int64_t charUs_ = 1146;  // 11 bits at 9600 bit/s until configured
    std::int64_t deadlineUs_ = 0;
};

// Opens the device exclusively (share mode 0, and its claim) and checks that it is a serial
// port; INVALID_HANDLE_VALUE with `check` saying why when it cannot.
HANDLE OpenNode(const std::string& device, PortCheck& check, std::unique_ptr<PortClaim>& claim) {
    check = PortCheck{};
    check.device = device;
    const auto heldHere = [&] {
        std::lock_guard lock(openMutex);
        return OpenDevices().count(device) > 0;
    };
    claim = std::make_unique<PortClaim>(device);
    if (!claim->Held()) {
        check.state = PortState::Busy;
        check.error = ERROR_ALREADY_EXISTS;
        if (heldHere()) check.holderPid = ThisProcessId();
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        check.state = StateOf(error);
        check.error = static_cast<int>(error);
        if (check.state == PortState::Busy && heldHere()) check.holderPid = ThisProcessId();
        return handle;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        check.state = PortState::NotSerial;
        check.error = static_cast<int>(GetLastError());
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    check.state = PortState::Ready;
    return handle;
}

}  // namespace

int MostComPorts() {
    return 256;
}

std::string DefaultComTarget(int port) {
    return "\\\\.\\COM" + std::to_string(port + 1);
}

bool IsDevicePath(const std::string& target) {
    return target.rfind("\\\\.\\", 0) == 0 || IsComName(target);
}

bool ComNamesItsDevice() {
    return true;
}

bool IsNoHardwareError(int) {
    return false;
}

std::unique_ptr<Transport> OpenSerialDevice(const std::string& path, PortCheck* why) {
    PortCheck check;
    const std::string device = DevicePath(path);
    std::unique_ptr<PortClaim> claim;
    const HANDLE handle = OpenNode(device, check, claim);
    if (handle == INVALID_HANDLE_VALUE) {
        if (why) *why = check;
        return nullptr;
    }
    SetupComm(handle, kQueueBytes, kQueueBytes);
    // Nothing left from earlier traffic survives the open.
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return std::make_unique<Win32Port>(handle, device, std::move(claim));
}

PortCheck CheckDevice(const std::string& path) {
    PortCheck check;
    std::unique_ptr<PortClaim> claim;
    const HANDLE handle = OpenNode(DevicePath(path), check, claim);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return check;
}

}  // namespace platform
