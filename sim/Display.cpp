/*
 * Answers Modbus RTU request frames out of a register store. Receive takes the mutex and hands the
 * frame to ReceiveLocked, which checks it, lets Execute or ExecuteWrite build a reply without CRC,
 * applies the fault switches that hit, and gives each reply byte its arrival time. No timer drives
 * the clock or the measured values: RegisterLocked works them out at each read from NowUs. Once a
 * Display is built, its Locked methods, NowUs and ClockNow need the mutex held. It is not
 * recursive, so code under it must not call the public methods that lock, and Settle has to run
 * before it is taken.
 */
#include "sim/Display.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

#include "device/CzasEncoding.h"
#include "device/Map.h"
#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "link/Frames.h"
#include "platform/Clock.h"
#include "platform/Process.h"

using namespace device;

namespace sim {

// Counting stops at the first byte that is still to come, so the bytes must be in time order. A
// byte due exactly at nowUs counts.
std::size_t DueBy(const std::deque<TimedByte>& bytes, std::int64_t nowUs) {
    std::size_t n = 0;
    for (const TimedByte& b : bytes) {
        if (b.atUs > nowUs) break;
        ++n;
    }
    return n;
}

// Uses the same boundary as DueBy. Due bytes that do not fit into `length` stay queued for the
// next call.
std::size_t TakeDue(std::deque<TimedByte>& bytes, std::int64_t nowUs, std::uint8_t* into,
                    std::size_t length) {
    std::size_t n = 0;
    while (n < length && !bytes.empty() && bytes.front().atUs <= nowUs) {
        into[n++] = bytes.front().value;
        bytes.pop_front();
    }
    return n;
}

namespace {

using namespace std::chrono;

using modbus::kExceptionFlag;
using modbus::kIllegalDataAddress;
using modbus::kIllegalDataValue;
using modbus::kIllegalFunction;
using modbus::kReadHoldingRegisters;
using modbus::kWriteMultipleRegisters;

// The largest quantities a Modbus frame can carry: 250 data bytes in a read reply, 246 in a
// write request (the 32-bit registers count four bytes each).
constexpr int kMaxRead16 = 125;
// 250 / 4 rounded down, which makes 248 data bytes.
constexpr int kMaxRead32 = 62;
constexpr int kMaxWrite16 = 123;
// 246 / 4 rounded down, which makes 244 data bytes.
constexpr int kMaxWrite32 = 61;

// The clock's three registers follow one another: year, month * 100 + day, hour * 100 + minute. 31
// December, 23:59 is held as 1231 and 2359.
constexpr int kClockYear = blocks::kClock.start;
constexpr int kClockDate = kClockYear + 1;
constexpr int kClockTime = kClockYear + 2;
constexpr int kStatus1 = blocks::kStatus.start;
constexpr int kStatus2 = kStatus1 + 1;
constexpr int kMeasuredFirst = blocks::kMeasured.start;

// High byte first, as Modbus sends registers. The caller must make sure that two bytes are there.
std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void AppendCrc(std::vector<std::uint8_t>& frame) {
    // Crc16 takes the index of the last byte to cover, not a length: 5 for a reply of six bytes.
    // The high byte of its result goes out first, which is how ReceiveLocked compares it through
    // Word.
    const std::uint16_t crc = modbus::Crc16(frame.data(), static_cast<int>(frame.size()) - 1);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

// Keeps the bit pattern instead of converting the number: 1.0f becomes 0x3F800000.
std::uint32_t FloatBits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// A slow wave around a different level for every register, so that a display line shows a
// number that moves.
std::uint32_t Measurement(int r, std::int64_t nowUs) {
    const int i = r - kMeasuredFirst;
    const double t = static_cast<double>(nowUs) / 1e6;
    // Periods run from 20 to 50 s in steps of 5, and levels are 20, 30, 40 or 50 with a swing of 5
    // either way. For i = 5 that is a period of 45 s and values from 25 to 35. The result depends
    // on r and nowUs alone, so nothing has to be stored between reads.
    const double period = 20.0 + i % 7 * 5.0;
    const double value = 20.0 + 10.0 * (i % 4) + 5.0 * std::sin(2 * std::numbers::pi * t / period);
    return FloatBits(static_cast<float>(value));
}

// The values of a frame's data, as a log shows them: 16-bit registers in decimal, 32-bit ones
// as the floats most of them hold; at most eight, then " ...".
std::string Values(const std::uint8_t* data, std::size_t bytes, bool wide) {
    const int width = wide ? 4 : 2;
    // Rounds down, so a tail too short for a whole value is left out: 7 bytes of 32-bit registers
    // show one value.
    const std::size_t values = bytes / width;
    std::string text;
    for (std::size_t i = 0; i < values && i < 8; ++i) {
        const std::uint8_t* v = data + width * i;
        // The colon comes with the first value, so empty data adds no text at all.
        text += i == 0 ? ": " : " ";
        if (width == 2) {
            text += std::to_string(Word(v));
        } else {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g",
                          std::bit_cast<float>(std::uint32_t{Word(v)} << 16 | Word(v + 2)));
            text += buffer;
        }
    }
    if (values > 8) text += " ...";
    return text;
}

// Runs before any check of the frame, so it has to cope with every length and with fields that
// contradict each other.
std::string Describe(const std::uint8_t* frame, std::size_t length) {
    if (length < 4) return "frame of " + std::to_string(length) + " bytes";
    const int function = frame[1];
    if (function == kReadHoldingRegisters && length == 8)
        return "read " + std::to_string(Word(frame + 2)) + " x" + std::to_string(Word(frame + 4));
    // Nine bytes are the seven before the data plus the CRC. The test makes frame[6] readable and
    // keeps length - 9 from wrapping below zero; the smaller of the two sizes then keeps Values
    // inside the frame when the byte count claims more than arrived.
    if (function == kWriteMultipleRegisters && length >= 9) {
        const int first = Word(frame + 2);
        return "write " + std::to_string(first) + " x" + std::to_string(Word(frame + 4)) +
               Values(frame + 7, std::min<std::size_t>(frame[6], length - 9),
                      RegisterWidth(first) == 4);
    }
    return "function " + std::to_string(function);
}

// "9600 8E1"
std::string LineText(const MasterLine& line) {
    if (line.dataBits == 0) return "unknown";
    const char parity = line.parity == platform::Parity::Even  ? 'E'
                        : line.parity == platform::Parity::Odd ? 'O'
                                                               : 'N';
    return std::to_string(line.baud) + " " + std::to_string(line.dataBits) + parity +
           std::to_string(line.stopBits);
}

}  // namespace

int BitsPerChar(int framingCode) {
    return modbus::BitsPerChar(framingCode);
}

// Searches the codes through SettingsForFraming instead of keeping a second table, so both
// directions agree. The speed is not part of the result; a caller that cares must compare it
// separately, as ReceiveLocked does.
int FramingCodeOf(const MasterLine& line) {
    if (line.dataBits != 8) return -1;
    for (int code = 0; code < static_cast<int>(kFramingTexts.size()); ++code) {
        const platform::SerialSettings s = modbus::SettingsForFraming(code, line.baud);
        if (s.parity == line.parity && s.stopBits == line.stopBits) return code;
    }
    return -1;
}

MasterLine LineOf(int framingCode, int speedCode) {
    // The modulo keeps the table index in range for any speed code, including a negative one,
    // which the cast turns into a large number. dataBits keeps its default of 8.
    const platform::SerialSettings s = modbus::SettingsForFraming(
        framingCode,
        slaves::kBusSpeeds[static_cast<std::size_t>(speedCode) % slaves::kBusSpeeds.size()]);
    MasterLine line;
    line.baud = s.baud;
    line.parity = s.parity;
    line.stopBits = s.stopBits;
    return line;
}

const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::NoAnswer:
            return "no-answer";
        case Fault::BadCrc:
            return "bad-crc";
        case Fault::Exception:
            return "exception";
        case Fault::Truncated:
            return "truncated";
        case Fault::Late:
            return "late";
        case Fault::StrayBytes:
            return "stray";
        case Fault::Echo:
            return "echo";
        case Fault::OtherAddress:
            return "other-address";
        case Fault::OtherFunction:
            return "other-function";
        case Fault::OtherLength:
            return "other-length";
    }
    // Reached by a value that is none of the enumerators. As the switch has no default label,
    // compilers that warn about unhandled enumerators can point here when one is added.
    return "?";
}

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char buffer[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += buffer;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Registers

Display::Display() {
    // The factory state of every field; the clock starts at the host's local time.
    for (const device::Block& block : device::Blocks())
        for (const device::Field& field : block.fields)
            SetRegisterLocked(field.reg, device::FactoryValue(field.reg));

    // Comes after the loop so that no factory value can overwrite the clock.
    const std::time_t now = system_clock::to_time_t(platform::WallNow());
    const std::tm local = platform::LocalCalendarTime(now);
    // std::tm counts years from 1900 and months from 0. The local time is put into a sys_seconds
    // as a plain calendar value without a zone; from here on it advances with the monotonic clock,
    // so a daylight-saving change on the host does not move it.
    SetClock(sys_days{std::chrono::year{local.tm_year + 1900} /
                      std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                      std::chrono::day{static_cast<unsigned>(local.tm_mday)}} +
             hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec});
}

void Display::SetSettle(std::function<void()> settle) {
    std::lock_guard lock(mutex_);
    settle_ = std::move(settle);
}

void Display::Settle() const {
    // The line reads the display's own line while it serves: no settling within settling.
    thread_local bool settling = false;
    if (settling) return;
    std::function<void()> settle;
    {
        // Copied under the lock but called without it: the callback makes the line serve its
        // requests, which needs this same mutex. The copy also stays valid if SetSettle replaces
        // the function meanwhile.
        std::lock_guard lock(mutex_);
        settle = settle_;
    }
    if (!settle) return;
    // The flag belongs to the thread, not to one display: reads made from inside the callback
    // return at the test above instead of recursing, while other threads can still settle.
    settling = true;
    settle();
    settling = false;
}

// While servingAtUs_ is set, all clock and measured values of one request are taken at the same
// instant.
std::int64_t Display::NowUs() const {
    return servingAtUs_ ? *servingAtUs_ : platform::MonotonicUs();
}

bool Display::InMap(int first, int count) {
    return device::InOneArea(first, count);
}

// Adds the time passed since clockSetUs_ to the stored base. With 2024, 229 and 2359 stored and
// clockSeconds_ at 50, a read 15 s later gives 1 March 2024, 00:00:05. The registers must hold a
// valid date and time, which RegisterLocked checks before calling.
Display::Sys Display::ClockNow() const {
    const std::uint32_t year = regs_.Value(kClockYear);
    const std::uint32_t date = regs_.Value(kClockDate);
    const std::uint32_t time = regs_.Value(kClockTime);
    const Sys at = sys_days{std::chrono::year{static_cast<int>(year)} /
                            std::chrono::month{date / 100} / std::chrono::day{date % 100}} +
                   hours{time / 100} + minutes{time % 100} + clockSeconds_;
    return at + duration_cast<seconds>(microseconds{NowUs() - clockSetUs_});
}

// The reverse of ClockNow. The three registers, clockSeconds_ and clockSetUs_ together form one
// base and have to change together; replacing just some of them would make the clock jump.
void Display::SetClock(Sys at) {
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{at - day};
    regs_.Slot(kClockYear) = static_cast<std::uint32_t>(static_cast<int>(date.year()));
    regs_.Slot(kClockDate) =
        static_cast<unsigned>(date.month()) * 100 + static_cast<unsigned>(date.day());
    regs_.Slot(kClockTime) =
        static_cast<std::uint32_t>(time.hours().count() * 100 + time.minutes().count());
    clockSeconds_ = time.seconds();
    clockSetUs_ = NowUs();
}

std::uint32_t Display::RegisterLocked(int r) const {
    if (!InMap(r, 1)) return 0;
    if (r >= kClockYear && r <= kClockTime) {
        // A clock set to no valid date or time (only a test can do that) stands still.
        const std::uint32_t year = regs_.Value(kClockYear);
        const std::uint32_t date = regs_.Value(kClockDate);
        const std::uint32_t time = regs_.Value(kClockTime);
        if (!IsClockDate(year, date) || !IsHourMinute(time)) return regs_.Value(r);
        // The running time is computed and not written back, so a read leaves the base as it was.
        const Sys now = ClockNow();
        const sys_days day = floor<days>(now);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> hms{now - day};
        if (r == kClockYear) return static_cast<std::uint32_t>(static_cast<int>(ymd.year()));
        if (r == kClockDate)
            return static_cast<unsigned>(ymd.month()) * 100 + static_cast<unsigned>(ymd.day());
        return static_cast<std::uint32_t>(hms.hours().count() * 100 + hms.minutes().count());
    }
    // While measuring, the wave hides whatever is stored in these registers.
    if (measuring_ && blocks::kMeasured.Contains(r)) return Measurement(r, NowUs());
    return regs_.Value(r);
}

void Display::SetRegisterLocked(int r, std::uint32_t value) {
    // A register outside the map is ignored without notice, matching the 0 that RegisterLocked
    // gives for it.
    if (!InMap(r, 1)) return;
    if (RegisterWidth(r) == 2) value &= 0xFFFF;
    if (r >= kClockYear && r <= kClockTime) {
        // The clock goes on from the values as they are now, with this one changed.
        for (int c = kClockYear; c <= kClockTime; ++c) regs_.Slot(c) = RegisterLocked(c);
        regs_.Slot(r) = value;
        // The stored registers now describe this moment, so the base time moves along. Left at its
        // old value, the time since the last setting would be added a second time.
        clockSeconds_ = seconds{0};
        clockSetUs_ = NowUs();
        return;
    }
    regs_.Slot(r) = value;
}

// Worked out from the registers at each call and not cached, so a write to them counts from the
// next call on.
MasterLine Display::OwnLineLocked() const {
    return LineOf(static_cast<int>(regs_.Value(kOwnFramingRegister)),
                  static_cast<int>(regs_.Value(kOwnSpeedRegister)));
}

std::array<std::uint32_t, 3> Display::OwnSerialLocked() const {
    return {regs_.Value(kOwnAddressRegister), regs_.Value(kOwnFramingRegister),
            regs_.Value(kOwnSpeedRegister)};
}

std::uint32_t Display::Register(int r) const {
    // Before the lock, since the settle callback needs the mutex itself.
    Settle();
    std::lock_guard lock(mutex_);
    return RegisterLocked(r);
}

void Display::SetRegister(int r, std::uint32_t value) {
    std::lock_guard lock(mutex_);
    SetRegisterLocked(r, value);
}

// Address, FramingCode and SpeedCode each settle and lock on their own, so three calls in a row
// are not one consistent picture.
int Display::Address() const {
    return static_cast<int>(Register(kOwnAddressRegister));
}
int Display::FramingCode() const {
    return static_cast<int>(Register(kOwnFramingRegister));
}
int Display::SpeedCode() const {
    return static_cast<int>(Register(kOwnSpeedRegister));
}
std::uint32_t Display::Baud() const {
    return Line().baud;
}
// Reads framing and speed under one lock, but does not settle first: a request still waiting on a
// line that serves late is not reflected yet.
MasterLine Display::Line() const {
    std::lock_guard lock(mutex_);
    return OwnLineLocked();
}

// All three change under one lock, so no request is served with a half-changed line. The values
// are stored without a check.
void Display::SetLine(int address, int framingCode, int speedCode) {
    std::lock_guard lock(mutex_);
    regs_.Slot(kOwnAddressRegister) = static_cast<std::uint32_t>(address);
    regs_.Slot(kOwnFramingRegister) = static_cast<std::uint32_t>(framingCode);
    regs_.Slot(kOwnSpeedRegister) = static_cast<std::uint32_t>(speedCode);
}

std::uint32_t Display::TurnaroundUs() const {
    std::lock_guard lock(mutex_);
    return turnaroundUs_;
}

void Display::SetTurnaroundUs(std::uint32_t us) {
    std::lock_guard lock(mutex_);
    turnaroundUs_ = us;
}

// Flags add up: raising 0x0004 on top of 0x0001 leaves 0x0005. A master clears them again through
// ExecuteWrite.
void Display::RaiseStatus(std::uint16_t flags4029, std::uint16_t flags4030) {
    std::lock_guard lock(mutex_);
    regs_.Slot(kStatus1) |= flags4029;
    regs_.Slot(kStatus2) |= flags4030;
}

void Display::SetMeasurementsRunning(bool running) {
    std::lock_guard lock(mutex_);
    // On stopping, the wave's present values are copied into the registers so that they stand
    // still where they were. This has to happen while measuring_ is still true, as RegisterLocked
    // would otherwise return the old stored values.
    if (measuring_ && !running)
        for (int r = kMeasuredFirst; r < blocks::kMeasured.End(); ++r)
            regs_.Slot(r) = RegisterLocked(r);
    measuring_ = running;
}

FaultSwitch::FaultSwitch(Fault f) : fault(f) {}
FaultSwitch::FaultSwitch(Fault f, RegisterBlock only) : fault(f), block(only) {}

void Display::AddFault(const FaultSwitch& fault) {
    std::lock_guard lock(mutex_);
    // The present count is kept so that fromRequest is counted from here: set after 7 requests, a
    // switch with fromRequest 1 first applies to request 8.
    faults_.push_back({fault, requests_});
}

void Display::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

int Display::RequestsServed() const {
    Settle();
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::vector<std::uint8_t>> Display::RecentRequests() const {
    Settle();
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

// ---------------------------------------------------------------------------------------------
// Requests

// Whether the display can take `after[r - first]` into register r, given the other values of
// the write (and its present ones outside the write).
bool Display::Acceptable(int r, const std::vector<std::uint32_t>& after, int first) const {
    return device::Holdable(r, [&](int reg) {
        // With first = 4000 and three values, 4002 is looked up in the write at index 2, while
        // 4003 gives index 3 and falls back to the display's present value. Fields that depend on
        // each other are thus judged by the state after the write.
        const int i = reg - first;
        return i >= 0 && i < static_cast<int>(after.size()) ? after[static_cast<std::size_t>(i)]
                                                            : RegisterLocked(reg);
    });
}

// Checks the frame and every value before storing anything, so a refused write changes no
// register. The result carries no CRC; ReceiveLocked appends it.
std::vector<std::uint8_t> Display::ExecuteWrite(const std::uint8_t* frame, std::size_t length,
                                                std::string& reading) {
    const std::uint8_t address = frame[0];
    const auto exception = [&](std::uint8_t code, const std::string& why) {
        reading =
            "exception " + std::to_string(code) + " (" + modbus::ExceptionName(code) + ")" + why;
        return std::vector<std::uint8_t>{
            address, static_cast<std::uint8_t>(kWriteMultipleRegisters | kExceptionFlag), code};
    };
    // Seven bytes before the data plus two of CRC; the fields read below need at least these.
    if (length < 9) return exception(kIllegalDataValue, ": short frame");
    const int first = Word(frame + 2);
    const int count = Word(frame + 4);
    const int width = RegisterWidth(first);
    // Quantity, byte count and frame length must all agree: two 32-bit registers need a byte count
    // of 8 and a frame of 17 bytes. The width of the first register is used for the whole write.
    if (count == 0 || count > (width == 4 ? kMaxWrite32 : kMaxWrite16) ||
        frame[6] != count * width || length != 9u + frame[6])
        return exception(kIllegalDataValue, ": quantity or byte count");
    if (!InMap(first, count)) return exception(kIllegalDataAddress, "");

    // All values are decoded first because Acceptable looks at the whole write, including
    // registers after the one it judges.
    std::vector<std::uint32_t> after(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* v = frame + 7 + width * i;
        after[static_cast<std::size_t>(i)] =
            width == 2 ? Word(v) : (std::uint32_t{Word(v)} << 16 | Word(v + 2));
    }
    for (int i = 0; i < count; ++i)
        if (!Acceptable(first + i, after, first))
            return exception(kIllegalDataValue,
                             ": " + std::to_string(first + i) + " = " +
                                 std::to_string(after[static_cast<std::size_t>(i)]));

    // Taken before anything is stored, to tell afterwards whether the write moved the display to
    // another address, framing or speed.
    const std::array<std::uint32_t, 3> lineBefore = OwnSerialLocked();
    bool clock = false;
    for (int i = 0; i < count; ++i) {
        const int r = first + i;
        const std::uint32_t v = after[static_cast<std::size_t>(i)];
        // With 0x0005 standing, writing 0x0004 clears the lowest flag and keeps the other.
        if (r == kStatus1 || r == kStatus2)
            regs_.Slot(r) &= v;  // a flag is cleared by writing 0; a 1 raises nothing
        else if (r >= kClockYear && r <= kClockTime)
            clock = true;
        else
            SetRegisterLocked(r, v);
    }
    // Clock registers are held back until here so that they are stored together with one base
    // time.
    if (clock) {
        // Seconds start from 0 at the write, as the tool never sends them.
        for (int c = kClockYear; c <= kClockTime; ++c) {
            // A clock register outside the write is filled from RegisterLocked, not left at its
            // stored base, which may be hours old.
            const int i = c - first;
            regs_.Slot(c) =
                i >= 0 && i < count ? after[static_cast<std::size_t>(i)] : RegisterLocked(c);
        }
        // The seconds and the base time change after the loop, because RegisterLocked still counts
        // from the old ones in it.
        clockSeconds_ = seconds{0};
        clockSetUs_ = NowUs();
    }
    reading = "written " + std::to_string(count);
    if (lineBefore != OwnSerialLocked())
        reading += "; display now address " + std::to_string(regs_.Value(kOwnAddressRegister)) +
                   ", " + LineText(OwnLineLocked());
    // A write is confirmed with the first register and the quantity from the request, without the
    // data.
    return {address, kWriteMultipleRegisters, frame[2], frame[3], frame[4], frame[5]};
}

// Needs at least the four bytes ReceiveLocked has checked for. Like ExecuteWrite, it returns a
// reply without CRC and puts a line for the log into `reading`.
std::vector<std::uint8_t> Display::Execute(const std::uint8_t* frame, std::size_t length,
                                           std::string& reading) {
    const std::uint8_t address = frame[0];
    const std::uint8_t function = frame[1];
    if (function == kWriteMultipleRegisters) return ExecuteWrite(frame, length, reading);
    const auto exception = [&](std::uint8_t code) {
        reading = "exception " + std::to_string(code) + " (" + modbus::ExceptionName(code) + ")";
        return std::vector<std::uint8_t>{
            address, static_cast<std::uint8_t>(function | kExceptionFlag), code};
    };
    if (function != kReadHoldingRegisters) return exception(kIllegalFunction);
    // A read request has a fixed size: six bytes and the CRC.
    if (length != 8) return exception(kIllegalDataValue);
    const int first = Word(frame + 2);
    const int count = Word(frame + 4);
    const bool wide = RegisterWidth(first) == 4;
    // Tested before the address, so an excessive quantity is reported as an illegal value even
    // when the range also leaves the map. It also keeps the byte count below within one byte.
    if (count == 0 || count > (wide ? kMaxRead32 : kMaxRead16)) return exception(kIllegalDataValue);
    if (!InMap(first, count)) return exception(kIllegalDataAddress);
    std::vector<std::uint8_t> reply = {address, kReadHoldingRegisters,
                                       static_cast<std::uint8_t>(count * (wide ? 4 : 2))};
    for (int r = first; r < first + count; ++r) {
        const std::uint32_t v = RegisterLocked(r);
        // High word first, the order ExecuteWrite expects: 20.0f goes out as 41 A0 00 00.
        if (wide) {
            reply.push_back(static_cast<std::uint8_t>(v >> 24));
            reply.push_back(static_cast<std::uint8_t>(v >> 16));
        }
        reply.push_back(static_cast<std::uint8_t>(v >> 8));
        reply.push_back(static_cast<std::uint8_t>(v));
    }
    reading = std::to_string(count) + " values" + Values(reply.data() + 3, reply[2], wide);
    return reply;
}

Answer Display::Receive(const std::uint8_t* frame, std::size_t length, const MasterLine& master,
                        std::int64_t atUs) {
    std::lock_guard lock(mutex_);
    // Set and reset under the same lock, so no other thread sees the display at this request's
    // time.
    servingAtUs_ = atUs;
    Answer answer = ReceiveLocked(frame, length, master);
    servingAtUs_.reset();
    return answer;
}

Answer Display::Receive(const std::uint8_t* frame, std::size_t length, const MasterLine& master) {
    std::lock_guard lock(mutex_);
    return ReceiveLocked(frame, length, master);
}

// A frame that fails the length, CRC, address or line check gets silence and leaves no trace in
// requests_ or recent_. The reason goes into answer.reply for the log.
Answer Display::ReceiveLocked(const std::uint8_t* frame, std::size_t length,
                              const MasterLine& master) {
    Answer answer;
    answer.request = Describe(frame, length);
    // Framing and line are read before the request is carried out, as a write may change them and
    // its reply still goes out with the old ones.
    const int framing = static_cast<int>(regs_.Value(kOwnFramingRegister));
    const MasterLine own = OwnLineLocked();
    // Rounded up to whole microseconds: 11 bits at 9600 bit/s take 1145.8, given as 1146.
    answer.charUs = (std::int64_t{BitsPerChar(framing)} * 1000000 + own.baud - 1) / own.baud;

    if (length < 4) {
        answer.reply = "silent: too short";
        return answer;
    }
    // Index of the last byte under the CRC: 5 in a frame of eight bytes.
    const int last = static_cast<int>(length) - 3;
    if (modbus::Crc16(frame, last) != Word(frame + length - 2)) {
        answer.reply = "silent: bad CRC";
        return answer;
    }
    const bool broadcast = frame[0] == kBroadcastAddress;
    if (!broadcast && frame[0] != regs_.Value(kOwnAddressRegister)) {
        answer.reply = "silent: for address " + std::to_string(frame[0]);
        return answer;
    }
    // A master framing that the display does not know gives -1 and so matches no valid code.
    if (FramingCodeOf(master) != framing || master.baud != own.baud) {
        answer.reply = "silent: master " + LineText(master) + ", display " + LineText(own);
        return answer;
    }
    // Counted before the broadcast branch, so broadcasts also advance the count that fault
    // switches go by.
    ++requests_;
    recent_.emplace_back(frame, frame + length);
    if (recent_.size() > kRecentRequests) recent_.pop_front();
    if (broadcast) {
        // Every display on the line carries out a broadcast write, and none answers it.
        if (frame[1] != kWriteMultipleRegisters) {
            answer.reply = "silent: a broadcast is only ever a write";
            return answer;
        }
        std::string reading;
        // The reply serves here just to tell a refusal from success and is then dropped. This
        // branch returns before the faults are looked up, so no switch affects a broadcast.
        const std::vector<std::uint8_t> reply = Execute(frame, length, reading);
        answer.reply = "broadcast, not answered: " +
                       (reply.size() > 1 && (reply[1] & kExceptionFlag) ? "refused, " + reading
                                                                         : reading);
        return answer;
    }

    // The faults that hit this request.
    std::vector<const FaultSwitch*> hits;
    for (const ActiveFault& f : faults_) {
        // Zero at the first request the switch applies to. Set after 7 requests with fromRequest 2
        // and every 2, it hits requests 9, 11 and 13. The count includes requests that do not
        // touch the block.
        const int nth = requests_ - f.requestsAtSet - f.setting.fromRequest;
        // The lower limit of 1 prevents a division by zero.
        if (nth < 0 || nth % std::max(f.setting.every, 1) != 0) continue;
        if (f.setting.block) {
            // A shorter frame holds no first register and quantity to compare with the block.
            if (length < 6) continue;
            const int first = Word(frame + 2), count = Word(frame + 4);
            const RegisterBlock& b = *f.setting.block;
            // Skips ranges that do not overlap. For a block starting at 4000, a request for 3998
            // x2 ends just before it and is passed over, while 3998 x3 touches it.
            if (first >= b.start + b.count || first + count <= b.start) continue;
        }
        // Pointers into faults_ stay valid because the mutex is held until the answer is complete.
        hits.push_back(&f.setting);
    }
    const auto hit = [&](Fault fault) -> const FaultSwitch* {
        // If two switches of one kind hit, the one added first supplies the parameters.
        for (const FaultSwitch* f : hits)
            if (f->fault == fault) return f;
        return nullptr;
    };
    std::string faults;
    for (const FaultSwitch* f : hits)
        faults += std::string(faults.empty() ? " [" : ", ") + FaultName(f->fault);
    if (!faults.empty()) faults += "]";

    std::vector<std::uint8_t> reply;
    // With NoAnswer the request is not carried out either: a write leaves the registers unchanged.
    if (!hit(Fault::NoAnswer)) {
        if (const FaultSwitch* f = hit(Fault::Exception)) {
            reply = {frame[0], static_cast<std::uint8_t>(frame[1] | kExceptionFlag),
                     f->exceptionCode};
            answer.reply = "exception " + std::to_string(f->exceptionCode);
        } else {
            reply = Execute(frame, length, answer.reply);
        }
        // Yields another address from 1 to 247: 1 becomes 2, and 247 becomes 1.
        if (hit(Fault::OtherAddress)) reply[0] = static_cast<std::uint8_t>(reply[0] % 247 + 1);
        // Function 4 (input registers) for a read, 15 (coils) for a write: both well formed.
        if (hit(Fault::OtherFunction) && !(reply[1] & kExceptionFlag))
            reply[1] = reply[1] == kReadHoldingRegisters ? 4 : 15;
        // Byte count and data grow together, for instance from 8 to 10, so the frame stays
        // consistent. A read reply already turned into function 4 above is left alone.
        if (hit(Fault::OtherLength) && reply.size() >= 3 && reply[1] == kReadHoldingRegisters) {
            reply[2] = static_cast<std::uint8_t>(reply[2] + 2);
            reply.insert(reply.end(), {0, 0});
        }
        // The order matters: changes to the content come before the CRC, so that it fits them, and
        // damage to the frame comes after it.
        AppendCrc(reply);
        if (hit(Fault::BadCrc)) reply.back() ^= 0xFF;
        // A cut longer than the reply leaves nothing of it. Stray bytes are added afterwards and
        // so are not cut.
        if (const FaultSwitch* f = hit(Fault::Truncated))
            reply.resize(reply.size() - std::min<std::size_t>(reply.size(), f->cutBytes));
        if (const FaultSwitch* f = hit(Fault::StrayBytes))
            reply.insert(reply.begin(), f->stray.begin(), f->stray.end());
    } else {
        answer.reply = "silent";
    }
    answer.reply += faults;

    // The echo is back while the request goes out; the answer follows the turnaround, one
    // character after another at the display's speed (the speed before a change of it).
    if (hit(Fault::Echo)) {
        // Time 0 and first place in the list keep the bytes in the time order that DueBy and
        // TakeDue rely on.
        for (std::size_t i = 0; i < length; ++i) answer.bytes.push_back({frame[i], 0});
        answer.echoed = length;
    }
    std::int64_t startUs = turnaroundUs_;
    if (const FaultSwitch* f = hit(Fault::Late)) startUs += std::int64_t{f->lateMs} * 1000;
    const std::int64_t bits = BitsPerChar(framing);
    // Each time is computed from the start, so rounding does not add up. With 11 bits, 9600 bit/s
    // and a turnaround of 5000, the first byte is complete at 6145 and the second at 7291.
    for (std::size_t i = 0; i < reply.size(); ++i)
        answer.bytes.push_back(
            {reply[i], startUs + (static_cast<std::int64_t>(i) + 1) * bits * 1000000 / own.baud});
    return answer;
}

}  // namespace sim
