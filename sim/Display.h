// The simulated display: an RQ5/TS9 panel as a Modbus RTU slave. It holds the display's
// registers (4000..4039 and 4300..4359 16-bit, 7500..7699 32-bit), answers function 3 and 16
// requests the way the display does, keeps a running clock and changing measured values, and
// can be told to misbehave (fault switches) for tests and demos.
//
// The class knows nothing of ports: a line (in-process or a pty host) hands it each request
// frame with the master's line settings and gets back the answer with its timing on the line.
// All public members are safe to call from several threads.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/Registers.h"
#include "platform/Serial.h"

namespace sim {

// Bits one character takes on the line: start, 8 data, parity or second stop, stop.
int BitsPerChar(int framingCode);

// How the master's end of the line is set up.
struct MasterLine {
    std::uint32_t baud = 9600;
    platform::Parity parity = platform::Parity::None;
    int stopBits = 2;
    int dataBits = 8;
};
// The framing code 0..3 of a master line, -1 for a framing the display does not know.
int FramingCodeOf(const MasterLine& line);
MasterLine LineOf(int framingCode, int speedCode);

// One byte of an answer and when its last bit has arrived at the master, counted from the end
// of the request.
struct TimedByte {
    std::uint8_t value;
    std::int64_t atUs;
};
// Of bytes in time order: how many are due by nowUs, and taking up to `length` of them.
std::size_t DueBy(const std::deque<TimedByte>& bytes, std::int64_t nowUs);
std::size_t TakeDue(std::deque<TimedByte>& bytes, std::int64_t nowUs, std::uint8_t* into,
                    std::size_t length);

struct Answer {
    std::vector<TimedByte> bytes;  // empty: the display stays silent
    std::size_t echoed = 0;        // leading bytes that are the adapter's echo of the request
    std::int64_t charUs = 0;       // line time of one character at the display's speed
    std::string request;           // one-line readings for a log: "read 4025 x4"
    std::string reply;             // "4 values", "exception 2 (illegal data address)", ...
};

enum class Fault {
    NoAnswer,    // silence
    BadCrc,      // the reply's CRC is wrong
    Exception,   // an exception reply instead of the answer; a write is not carried out
    Truncated,   // the reply loses its last bytes
    Late,        // the reply starts late
    StrayBytes,  // noise bytes before the reply
    Echo,        // the request comes back first, as from an adapter that hears itself
    OtherAddress,   // the reply names another address (its CRC good)
    OtherFunction,  // the reply names another function (its CRC good)
    OtherLength,    // a read's reply holds one register more than asked for (its CRC good)
};
const char* FaultName(Fault fault);

// A fault and the requests it hits: those addressed to the display (good CRC, matching line)
// that touch `block` when it is set, from the `fromRequest`-th such request after the switch
// was set on (1 = every one).
struct FaultSwitch {
    // Out of line: inlined into a caller, GCC 12 takes the stray bytes' start list for
    // uninitialised (-Wmaybe-uninitialized).
    explicit FaultSwitch(Fault f = Fault::NoAnswer);
    FaultSwitch(Fault f, device::RegisterBlock only);

    Fault fault;
    std::optional<device::RegisterBlock> block;
    int fromRequest = 1;
    int every = 1;  // of those, every n-th only (2: every other one, as a line that loses half)
    std::uint8_t exceptionCode = 4;  // Exception: slave device failure by default
    int cutBytes = 2;                // Truncated: bytes missing at the end
    std::uint32_t lateMs = 1500;     // Late: added to the turnaround
    std::vector<std::uint8_t> stray = {0x00, 0xFF, 0x55};  // StrayBytes
};

class Display {
  public:
    // Factory state: address 1, 8n2, 9600 bit/s, the clock at the host's local time, a
    // plausible configuration in every block and running measured values.
    Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // One request frame as it came off the line from a master set up as `master`. A frame
    // for another address is not acted on; a broadcast write (address 0) is carried out and
    // not answered.
    Answer Receive(const std::uint8_t* frame, std::size_t length, const MasterLine& master);
    // The same, served at atUs on the monotonic clock (the clock and the measured values as
    // they were then): a line that looks at its requests later than they ended.
    Answer Receive(const std::uint8_t* frame, std::size_t length, const MasterLine& master,
                   std::int64_t atUs);
    Answer Receive(const std::vector<std::uint8_t>& frame, const MasterLine& master) {
        return Receive(frame.data(), frame.size(), master);
    }

    // A register as the display would send it now (the clock and measured values run); 0 for
    // a register outside the map.
    std::uint32_t Register(int r) const;
    // Sets a register without any check (16-bit registers keep the low 16 bits). Setting a
    // clock register sets the clock; setting 4000..4002 moves the display's line at once.
    void SetRegister(int r, std::uint32_t value);
    static bool InMap(int first, int count);

    int Address() const;
    int FramingCode() const;
    int SpeedCode() const;
    std::uint32_t Baud() const;
    MasterLine Line() const;  // the line a master needs to be answered
    void SetLine(int address, int framingCode, int speedCode);

    std::uint32_t TurnaroundUs() const;
    void SetTurnaroundUs(std::uint32_t us);

    // Raises status flags (bits set here are ORed into 4029 and 4030).
    void RaiseStatus(std::uint16_t flags4029, std::uint16_t flags4030);

    // Measured values 7500..7609 change with time while running; stopped, they hold what was
    // last set.
    void SetMeasurementsRunning(bool running);

    void AddFault(const FaultSwitch& fault);
    void ClearFaults();

    // A line that serves what it carries only when it is next used (the in-process line) is
    // asked to serve what has ended by now before anyone reads the display from outside
    // (Register, RequestsServed, RecentRequests). Called without the display's lock held.
    void SetSettle(std::function<void()> settle);

    // Requests addressed to the display with a good CRC on a matching line, since start.
    int RequestsServed() const;
    // The last of those requests (at most kRecentRequests), oldest first, as they arrived:
    // what a master really sent, for tests to look at.
    static constexpr std::size_t kRecentRequests = 16;
    std::vector<std::vector<std::uint8_t>> RecentRequests() const;

  private:
    struct ActiveFault {
        FaultSwitch setting;
        int requestsAtSet;
    };
    using Sys = std::chrono::sys_seconds;

    void Settle() const;
    Answer ReceiveLocked(const std::uint8_t* frame, std::size_t length, const MasterLine& master);
    // The monotonic time the display lives in: the time a request is served at, else now.
    std::int64_t NowUs() const;
    std::uint32_t RegisterLocked(int r) const;
    void SetRegisterLocked(int r, std::uint32_t value);
    Sys ClockNow() const;
    void SetClock(Sys at);
    std::vector<std::uint8_t> Execute(const std::uint8_t* frame, std::size_t length,
                                      std::string& reading);
    std::vector<std::uint8_t> ExecuteWrite(const std::uint8_t* frame, std::size_t length,
                                           std::string& reading);
    bool Acceptable(int r, const std::vector<std::uint32_t>& after, int first) const;
    MasterLine OwnLineLocked() const;
    std::array<std::uint32_t, 3> OwnSerialLocked() const;

    mutable std::mutex mutex_;
    device::Registers regs_;
    // The clock: its three registers in regs_ plus these seconds were the display's local
    // time at the monotonic time clockSetUs_.
    std::chrono::seconds clockSeconds_{0};
    std::int64_t clockSetUs_ = 0;
    bool measuring_ = true;
    std::uint32_t turnaroundUs_ = 5000;
    std::vector<ActiveFault> faults_;
    int requests_ = 0;
    std::deque<std::vector<std::uint8_t>> recent_;
    std::optional<std::int64_t> servingAtUs_;
    std::function<void()> settle_;
};

// The address every display on a line takes a write for.
inline constexpr std::uint8_t kBroadcastAddress = 0;

// "01 03 0F B9 00 04 96 F8"
std::string Hex(const std::uint8_t* bytes, std::size_t length);

}  // namespace sim
