#include "sim/Display.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

#include "device/UrzadzeniaEncoding.h"
#include "device/WyswietlanieEncoding.h"
#include "platform/Clock.h"

using namespace device;

namespace sim {

namespace {

using namespace std::chrono;

constexpr std::uint8_t kIllegalFunction = 1;
constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;

// The largest quantities a Modbus frame can carry: 250 data bytes in a read reply, 246 in a
// write request (the 32-bit registers count four bytes each).
constexpr int kMaxRead16 = 125;
constexpr int kMaxRead32 = 62;
constexpr int kMaxWrite16 = 123;
constexpr int kMaxWrite32 = 61;

constexpr int kClockYear = blocks::kClock.start;
constexpr int kClockDate = kClockYear + 1;
constexpr int kClockTime = kClockYear + 2;
constexpr int kStatus1 = blocks::kStatus.start;
constexpr int kStatus2 = kStatus1 + 1;
constexpr int kMeasuredFirst = kArea7500First;
constexpr int kMeasuredLast = 7609;

std::uint16_t Word(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void AppendCrc(std::vector<std::uint8_t>& frame) {
    const std::uint16_t crc = Crc16(frame.data(), static_cast<int>(frame.size()) - 1);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

bool IsWide(int r) {
    return r >= kArea7500First;
}

bool ValidTime(std::uint32_t hhmm) {
    return hhmm / 100 <= 23 && hhmm % 100 <= 59;
}

bool ValidDate(std::uint32_t year, std::uint32_t mmdd) {
    const year_month_day date{year_month_day{std::chrono::year{static_cast<int>(year)},
                                             std::chrono::month{mmdd / 100},
                                             std::chrono::day{mmdd % 100}}};
    return date.ok();
}

bool FiniteFloat(std::uint32_t bits) {
    return std::isfinite(std::bit_cast<float>(bits));
}

std::uint32_t FloatBits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// A slow wave around a different level for every register, so that a display line shows a
// number that moves.
std::uint32_t Measurement(int r, std::int64_t nowUs) {
    const int i = r - kMeasuredFirst;
    const double t = static_cast<double>(nowUs) / 1e6;
    const double period = 20.0 + i % 7 * 5.0;
    const double value = 20.0 + 10.0 * (i % 4) + 5.0 * std::sin(2 * std::numbers::pi * t / period);
    return FloatBits(static_cast<float>(value));
}

// The values of a frame's data, as a log shows them: 16-bit registers in decimal, 32-bit ones
// as the floats most of them hold; at most eight, then " ...".
std::string Values(const std::uint8_t* data, std::size_t bytes, bool wide) {
    const int width = wide ? 4 : 2;
    const std::size_t values = bytes / width;
    std::string text;
    for (std::size_t i = 0; i < values && i < 8; ++i) {
        const std::uint8_t* v = data + width * i;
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

std::string Describe(const std::uint8_t* frame, std::size_t length) {
    if (length < 4) return "frame of " + std::to_string(length) + " bytes";
    const int function = frame[1];
    if (function == 3 && length == 8)
        return "read " + std::to_string(Word(frame + 2)) + " x" + std::to_string(Word(frame + 4));
    if (function == 16 && length >= 9) {
        const int first = Word(frame + 2);
        return "write " + std::to_string(first) + " x" + std::to_string(Word(frame + 4)) +
               Values(frame + 7, std::min<std::size_t>(frame[6], length - 9), IsWide(first));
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
    return framingCode == 0 ? 10 : 11;
}

int FramingCodeOf(const MasterLine& line) {
    if (line.dataBits != 8) return -1;
    switch (line.parity) {
        case platform::Parity::None:
            return line.stopBits == 2 ? 1 : 0;
        case platform::Parity::Even:
            return line.stopBits == 1 ? 2 : -1;
        case platform::Parity::Odd:
            return line.stopBits == 1 ? 3 : -1;
    }
    return -1;
}

MasterLine LineOf(int framingCode, int speedCode) {
    MasterLine line;
    line.baud = kSpeeds[static_cast<std::size_t>(speedCode) % kSpeeds.size()];
    line.parity = framingCode == 2   ? platform::Parity::Even
                  : framingCode == 3 ? platform::Parity::Odd
                                     : platform::Parity::None;
    line.stopBits = framingCode == 1 ? 2 : 1;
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
    }
    return "?";
}

std::string Hex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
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
    auto set = [this](int r, std::uint32_t v) { SetRegisterLocked(r, v); };
    set(4000, 1);  // address
    set(4001, 1);  // 8n2
    set(4002, 2);  // 9600
    // The display's own master line: 1 s time-out, 8n2, 9600.
    set(4003, 10);
    set(4004, 1);
    set(4005, 2);
    // Four lines of four digits showing 7500..7503; line I with one decimal and its alarm on.
    for (int line = 0; line < 4; ++line) {
        const int r = blocks::kDisplayLines.start + 4 * line;
        set(r, 4);
        set(r + 1, line == 0 ? 1 : 0);
        set(r + 2, static_cast<std::uint32_t>(line));
        set(r + 3, line == 0 ? 1 : 0);
        set(blocks::kAlarmValues.start + 2 * line, FloatBits(10.0f));
        set(blocks::kAlarmValues.start + 2 * line + 1, FloatBits(90.0f));
    }
    // Day 80 from 06:30, night 20 from 22:00.
    set(4025, 80);
    set(4026, 20);
    set(4027, 630);
    set(4028, 2200);
    // Two slave devices: four floats from address 2 every second, two words from address 3
    // every five seconds with function 04.
    const std::array<std::uint32_t, 12> slaves = {2, 0, 4, 6, 1, 0, 3, 100, 2, 3, 5, 1};
    for (std::size_t i = 0; i < slaves.size(); ++i)
        set(blocks::kSlaveDevices.start + static_cast<int>(i), slaves[i]);
    // y = 1 x + 0 on both inputs.
    set(7643, FloatBits(1.0f));
    set(7647, FloatBits(1.0f));

    const std::time_t now = system_clock::to_time_t(platform::WallNow());
    std::tm local{};
    localtime_r(&now, &local);
    SetClock(sys_days{std::chrono::year{local.tm_year + 1900} /
                      std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                      std::chrono::day{static_cast<unsigned>(local.tm_mday)}} +
             hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec});
}

bool Display::InMap(int first, int count) {
    const auto within = [&](int areaFirst, int size) {
        return first >= areaFirst && count >= 0 && first + count <= areaFirst + size;
    };
    return within(kArea4000First, kArea4000Size) || within(kArea4300First, kArea4300Size) ||
           within(kArea7500First, kArea7500Size);
}

Display::Sys Display::ClockNow() const {
    const std::uint32_t year = area4000_[kClockYear - 4000];
    const std::uint32_t date = area4000_[kClockDate - 4000];
    const std::uint32_t time = area4000_[kClockTime - 4000];
    const Sys at = sys_days{std::chrono::year{static_cast<int>(year)} /
                            std::chrono::month{date / 100} / std::chrono::day{date % 100}} +
                   hours{time / 100} + minutes{time % 100} + clockSeconds_;
    return at + duration_cast<seconds>(microseconds{platform::MonotonicUs() - clockSetUs_});
}

void Display::SetClock(Sys at) {
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{at - day};
    area4000_[kClockYear - 4000] = static_cast<std::uint32_t>(static_cast<int>(date.year()));
    area4000_[kClockDate - 4000] =
        static_cast<unsigned>(date.month()) * 100 + static_cast<unsigned>(date.day());
    area4000_[kClockTime - 4000] =
        static_cast<std::uint32_t>(time.hours().count() * 100 + time.minutes().count());
    clockSeconds_ = time.seconds();
    clockSetUs_ = platform::MonotonicUs();
}

std::uint32_t Display::RegisterLocked(int r) const {
    if (!InMap(r, 1)) return 0;
    if (r >= kClockYear && r <= kClockTime) {
        // A clock set to no valid date or time (only a test can do that) stands still.
        const std::uint32_t year = area4000_[kClockYear - 4000];
        const std::uint32_t date = area4000_[kClockDate - 4000];
        const std::uint32_t time = area4000_[kClockTime - 4000];
        if (!ValidDate(year, date) || !ValidTime(time)) return area4000_[r - 4000];
        const Sys now = ClockNow();
        const sys_days day = floor<days>(now);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> hms{now - day};
        if (r == kClockYear) return static_cast<std::uint32_t>(static_cast<int>(ymd.year()));
        if (r == kClockDate)
            return static_cast<unsigned>(ymd.month()) * 100 + static_cast<unsigned>(ymd.day());
        return static_cast<std::uint32_t>(hms.hours().count() * 100 + hms.minutes().count());
    }
    if (measuring_ && r >= kMeasuredFirst && r <= kMeasuredLast)
        return Measurement(r, platform::MonotonicUs());
    if (r >= kArea7500First) return area7500_[r - kArea7500First];
    if (r >= kArea4300First) return area4300_[r - kArea4300First];
    return area4000_[r - kArea4000First];
}

void Display::SetRegisterLocked(int r, std::uint32_t value) {
    if (!InMap(r, 1)) return;
    if (r >= kArea7500First) {
        area7500_[r - kArea7500First] = value;
        return;
    }
    value &= 0xFFFF;
    if (r >= kClockYear && r <= kClockTime) {
        // The clock goes on from the values as they are now, with this one changed.
        for (int c = kClockYear; c <= kClockTime; ++c) area4000_[c - 4000] = RegisterLocked(c);
        area4000_[r - 4000] = value;
        clockSeconds_ = seconds{0};
        clockSetUs_ = platform::MonotonicUs();
        return;
    }
    if (r >= kArea4300First)
        area4300_[r - kArea4300First] = value;
    else
        area4000_[r - kArea4000First] = value;
}

std::uint32_t Display::Register(int r) const {
    std::lock_guard lock(mutex_);
    return RegisterLocked(r);
}

void Display::SetRegister(int r, std::uint32_t value) {
    std::lock_guard lock(mutex_);
    SetRegisterLocked(r, value);
}

int Display::Address() const {
    return static_cast<int>(Register(4000));
}
int Display::FramingCode() const {
    return static_cast<int>(Register(4001));
}
int Display::SpeedCode() const {
    return static_cast<int>(Register(4002));
}
std::uint32_t Display::Baud() const {
    return Line().baud;
}
MasterLine Display::Line() const {
    std::lock_guard lock(mutex_);
    return LineOf(static_cast<int>(area4000_[1]), static_cast<int>(area4000_[2]));
}

void Display::SetLine(int address, int framingCode, int speedCode) {
    std::lock_guard lock(mutex_);
    area4000_[0] = static_cast<std::uint32_t>(address);
    area4000_[1] = static_cast<std::uint32_t>(framingCode);
    area4000_[2] = static_cast<std::uint32_t>(speedCode);
}

std::uint32_t Display::TurnaroundUs() const {
    std::lock_guard lock(mutex_);
    return turnaroundUs_;
}

void Display::SetTurnaroundUs(std::uint32_t us) {
    std::lock_guard lock(mutex_);
    turnaroundUs_ = us;
}

void Display::RaiseStatus(std::uint16_t flags4029, std::uint16_t flags4030) {
    std::lock_guard lock(mutex_);
    area4000_[kStatus1 - 4000] |= flags4029;
    area4000_[kStatus2 - 4000] |= flags4030;
}

void Display::SetMeasurementsRunning(bool running) {
    std::lock_guard lock(mutex_);
    if (measuring_ && !running)
        for (int r = kMeasuredFirst; r <= kMeasuredLast; ++r)
            area7500_[r - kMeasuredFirst] = RegisterLocked(r);
    measuring_ = running;
}

FaultSwitch::FaultSwitch(Fault f) : fault(f) {}
FaultSwitch::FaultSwitch(Fault f, RegisterBlock only) : fault(f), block(only) {}

void Display::AddFault(const FaultSwitch& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, requests_});
}

void Display::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

int Display::RequestsServed() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::vector<std::uint8_t>> Display::RecentRequests() const {
    std::lock_guard lock(mutex_);
    return {recent_.begin(), recent_.end()};
}

// ---------------------------------------------------------------------------------------------
// Requests

// Whether the display can take `after[r - first]` into register r, given the other values of
// the write (and its present ones outside the write).
bool Display::Acceptable(int r, const std::vector<std::uint32_t>& after, int first) const {
    const auto at = [&](int reg) {
        const int i = reg - first;
        return i >= 0 && i < static_cast<int>(after.size()) ? after[static_cast<std::size_t>(i)]
                                                            : RegisterLocked(reg);
    };
    const std::uint32_t v = at(r);
    // A window sends a list it shows without a selection as -1, which arrives as 65535.
    constexpr std::uint32_t kNoSelection = 0xFFFF;
    switch (r) {
        case 4000:
            return v >= 1 && v <= 247;
        case 4001:
            return v < kFramingNames.size();
        case 4002:
            return v < kSpeeds.size();
        case slaves::kBusFramingRegister:
            return v < slaves::kBusFramingNames.size() || v == kNoSelection;
        case slaves::kBusSpeedRegister:
            return v < slaves::kBusSpeeds.size() || v == kNoSelection;
        case slaves::kBusTimeoutRegister:  // reply time-out in 100 ms; 0 until first set
            return v <= slaves::kBusTimeoutMax;
        case kClockYear:
        case kClockDate:
        case kClockTime:
            return at(kClockYear) >= 2000 && at(kClockYear) <= 2099 &&
                   ValidDate(at(kClockYear), at(kClockDate)) && ValidTime(at(kClockTime));
        case 4025:
        case 4026:
            return v <= 100;
        case 4027:
        case 4028:
            return ValidTime(v);
        default:
            break;
    }
    if (r >= blocks::kDisplayLines.start && r < blocks::kDisplayLines.start + 16) {
        const int line = (r - blocks::kDisplayLines.start) / 4;
        switch ((r - blocks::kDisplayLines.start) % 4) {
            case 0:  // digits; line I cannot be switched off
                return DigitsAcceptable(line, v);
            case 1:  // number format
                return v <= 6 || v == kNoSelection;
            case 2:  // shown register 7500 + v
                return v <= 149 || v == kNoSelection;
            default:  // alarm on or off
                return v <= 1;
        }
    }
    if (r >= blocks::kSlaveDevices.start && r < blocks::kSlaveDevices.start + 60) {
        // A record with address 0 is not polled and may hold anything else; a polled one
        // needs what the window checks and a register type the display knows, or the empty
        // selection the window sends.
        const int k = (r - blocks::kSlaveDevices.start) / slaves::kSlaveFieldCount;
        slaves::SlaveRecord record{};
        for (int f = 0; f < slaves::kSlaveFieldCount; ++f)
            record[static_cast<std::size_t>(f)] =
                static_cast<std::int32_t>(at(slaves::SlaveRecordRegister(k, f)));
        const auto type = static_cast<std::uint32_t>(record[slaves::kRegisterType]);
        return !slaves::IsPolled(record) ||
               (slaves::SlaveRecordInRange(record) &&
                (type < slaves::kRegisterTypeNames.size() || type == kNoSelection));
    }
    const auto within = [r](const RegisterBlock& b) {
        return r >= b.start && r < b.start + b.count;
    };
    if (within(blocks::kAlarmValues) || within(blocks::kCoefficients)) return FiniteFloat(v);
    return true;
}

std::vector<std::uint8_t> Display::ExecuteWrite(const std::uint8_t* frame, std::size_t length,
                                                std::string& reading) {
    const std::uint8_t address = frame[0];
    const auto exception = [&](std::uint8_t code, const std::string& why) {
        reading = "exception " + std::to_string(code) + " (" + ExceptionName(code) + ")" + why;
        return std::vector<std::uint8_t>{address, 0x90, code};
    };
    if (length < 9) return exception(kIllegalValue, ": short frame");
    const int first = Word(frame + 2);
    const int count = Word(frame + 4);
    const int width = IsWide(first) ? 4 : 2;
    if (count == 0 || count > (width == 4 ? kMaxWrite32 : kMaxWrite16) ||
        frame[6] != count * width || length != 9u + frame[6])
        return exception(kIllegalValue, ": quantity or byte count");
    if (!InMap(first, count)) return exception(kIllegalAddress, "");

    std::vector<std::uint32_t> after(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* v = frame + 7 + width * i;
        after[static_cast<std::size_t>(i)] =
            width == 2 ? Word(v) : (std::uint32_t{Word(v)} << 16 | Word(v + 2));
    }
    for (int i = 0; i < count; ++i)
        if (!Acceptable(first + i, after, first))
            return exception(kIllegalValue, ": " + std::to_string(first + i) + " = " +
                                                std::to_string(after[static_cast<std::size_t>(i)]));

    const std::array<std::uint32_t, 3> lineBefore = {area4000_[0], area4000_[1], area4000_[2]};
    bool clock = false;
    for (int i = 0; i < count; ++i) {
        const int r = first + i;
        const std::uint32_t v = after[static_cast<std::size_t>(i)];
        if (r == kStatus1 || r == kStatus2)
            area4000_[r - 4000] &= v;  // a flag is cleared by writing 0; a 1 raises nothing
        else if (r >= kClockYear && r <= kClockTime)
            clock = true;
        else
            SetRegisterLocked(r, v);
    }
    if (clock) {
        // Seconds start from 0 at the write, as the tool never sends them.
        for (int c = kClockYear; c <= kClockTime; ++c) {
            const int i = c - first;
            area4000_[c - 4000] =
                i >= 0 && i < count ? after[static_cast<std::size_t>(i)] : RegisterLocked(c);
        }
        clockSeconds_ = seconds{0};
        clockSetUs_ = platform::MonotonicUs();
    }
    reading = "written " + std::to_string(count);
    if (lineBefore != std::array<std::uint32_t, 3>{area4000_[0], area4000_[1], area4000_[2]})
        reading += "; display now address " + std::to_string(area4000_[0]) + ", " +
                   LineText(LineOf(static_cast<int>(area4000_[1]), static_cast<int>(area4000_[2])));
    return {address, 16, frame[2], frame[3], frame[4], frame[5]};
}

std::vector<std::uint8_t> Display::Execute(const std::uint8_t* frame, std::size_t length,
                                           std::string& reading) {
    const std::uint8_t address = frame[0];
    const std::uint8_t function = frame[1];
    if (function == 16) return ExecuteWrite(frame, length, reading);
    const auto exception = [&](std::uint8_t code) {
        reading = "exception " + std::to_string(code) + " (" + ExceptionName(code) + ")";
        return std::vector<std::uint8_t>{address, static_cast<std::uint8_t>(function | 0x80), code};
    };
    if (function != 3) return exception(kIllegalFunction);
    if (length != 8) return exception(kIllegalValue);
    const int first = Word(frame + 2);
    const int count = Word(frame + 4);
    const bool wide = IsWide(first);
    if (count == 0 || count > (wide ? kMaxRead32 : kMaxRead16)) return exception(kIllegalValue);
    if (!InMap(first, count)) return exception(kIllegalAddress);
    std::vector<std::uint8_t> reply = {address, 3,
                                       static_cast<std::uint8_t>(count * (wide ? 4 : 2))};
    for (int r = first; r < first + count; ++r) {
        const std::uint32_t v = RegisterLocked(r);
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

Answer Display::Receive(const std::uint8_t* frame, std::size_t length, const MasterLine& master) {
    std::lock_guard lock(mutex_);
    Answer answer;
    answer.request = Describe(frame, length);
    const int framing = static_cast<int>(area4000_[1]);
    const MasterLine own = LineOf(framing, static_cast<int>(area4000_[2]));
    answer.charUs = (std::int64_t{BitsPerChar(framing)} * 1000000 + own.baud - 1) / own.baud;

    if (length < 4) {
        answer.reply = "silent: too short";
        return answer;
    }
    const int last = static_cast<int>(length) - 3;
    if (Crc16(frame, last) != Word(frame + length - 2)) {
        answer.reply = "silent: bad CRC";
        return answer;
    }
    if (frame[0] != area4000_[0]) {
        answer.reply = "silent: for address " + std::to_string(frame[0]);
        return answer;
    }
    if (FramingCodeOf(master) != framing || master.baud != own.baud) {
        answer.reply = "silent: master " + LineText(master) + ", display " + LineText(own);
        return answer;
    }
    ++requests_;
    recent_.emplace_back(frame, frame + length);
    if (recent_.size() > kRecentRequests) recent_.pop_front();

    // The faults that hit this request.
    std::vector<const FaultSwitch*> hits;
    for (const ActiveFault& f : faults_) {
        if (requests_ - f.requestsAtSet < f.setting.fromRequest) continue;
        if (f.setting.block) {
            if (length < 6) continue;
            const int first = Word(frame + 2), count = Word(frame + 4);
            const RegisterBlock& b = *f.setting.block;
            if (first >= b.start + b.count || first + count <= b.start) continue;
        }
        hits.push_back(&f.setting);
    }
    const auto hit = [&](Fault fault) -> const FaultSwitch* {
        for (const FaultSwitch* f : hits)
            if (f->fault == fault) return f;
        return nullptr;
    };
    std::string faults;
    for (const FaultSwitch* f : hits)
        faults += std::string(faults.empty() ? " [" : ", ") + FaultName(f->fault);
    if (!faults.empty()) faults += "]";

    std::vector<std::uint8_t> reply;
    if (!hit(Fault::NoAnswer)) {
        if (const FaultSwitch* f = hit(Fault::Exception)) {
            reply = {frame[0], static_cast<std::uint8_t>(frame[1] | 0x80), f->exceptionCode};
            answer.reply = "exception " + std::to_string(f->exceptionCode);
        } else {
            reply = Execute(frame, length, answer.reply);
        }
        AppendCrc(reply);
        if (hit(Fault::BadCrc)) reply.back() ^= 0xFF;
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
    if (hit(Fault::Echo))
        for (std::size_t i = 0; i < length; ++i) answer.bytes.push_back({frame[i], 0});
    std::int64_t startUs = turnaroundUs_;
    if (const FaultSwitch* f = hit(Fault::Late)) startUs += std::int64_t{f->lateMs} * 1000;
    const std::int64_t bits = BitsPerChar(framing);
    for (std::size_t i = 0; i < reply.size(); ++i)
        answer.bytes.push_back(
            {reply[i], startUs + (static_cast<std::int64_t>(i) + 1) * bits * 1000000 / own.baud});
    return answer;
}

}  // namespace sim
