#include "cli/Transfer.h"

#include <array>
#include <cstdlib>

#include "device/UrzadzeniaEncoding.h"
#include "link/Modbus.h"
#include "platform/Clock.h"

using namespace device;

namespace cli {

namespace {

// The display's framings and its ten speeds, as its registers 4001/4004 and 4002/4005 code
// them.
constexpr const auto& kFramingNames = kFramingTexts;
constexpr const auto& kSpeeds = slaves::kBusSpeeds;

int TypeOf(int start) {
    return start >= kArea7500First ? kTypeFloat : kTypeUnsignedInt;
}

// Waits until `complete` bytes have arrived, or an exception reply has, or the line time of
// `complete` bytes plus the turnaround allowance has passed since the request left.
void AwaitReply(const Line& line, long complete) {
    ModbusLink& link = modbusLink();
    const std::int64_t until = platform::MonotonicUs() +
                               LineTimeUs(line, static_cast<std::size_t>(complete)) +
                               std::int64_t{line.turnaroundMs} * 1000;
    for (;;) {
        const long arrived = link.PendingBytes();
        if (arrived >= complete) return;
        if (arrived >= 5) {
            const std::uint8_t* head = link.PeekReceived(2);
            if (head && (head[1] & 0x80)) return;
        }
        if (platform::MonotonicUs() >= until) return;
        platform::Sleep(1);
    }
}

// Classifies what arrived after a request of `function`; reads it out of the queue.
Outcome Judge(const Line& line, int function) {
    ModbusLink& link = modbusLink();
    if (link.PendingBytes() == 0) return {};
    const int check = link.CheckReply(static_cast<std::uint8_t>(line.address));
    if (check == function) return {Result::Ok, 0};
    if (check < -1) return {Result::Exception, -check};
    return {Result::BadReply, 0};
}

}  // namespace

std::string Describe(const Line& line) {
    return std::string(FramingName(line.framing)) + " " + std::to_string(line.baud) + ", address " +
           std::to_string(line.address);
}

int FramingCode(const std::string& name) {
    for (std::size_t i = 0; i < kFramingNames.size(); ++i)
        if (name == kFramingNames[i]) return static_cast<int>(i);
    return -1;
}

const char* FramingName(int code) {
    return code >= 0 && code < 4 ? kFramingNames[static_cast<std::size_t>(code)] : "?";
}

int SpeedCode(std::uint32_t baud) {
    for (std::size_t i = 0; i < kSpeeds.size(); ++i)
        if (kSpeeds[i] == baud) return static_cast<int>(i);
    return -1;
}

std::uint32_t SpeedOfCode(int code) {
    return code >= 0 && code < 10 ? kSpeeds[static_cast<std::size_t>(code)] : 0;
}

bool OpenLine(const Line& line) {
    if (!line.device.empty()) {
        const std::string variable = "HT527X_COM" + std::to_string(line.port + 1);
        setenv(variable.c_str(), line.device.c_str(), 1);
    }
    linkSettings.deviceAddress = static_cast<std::uint8_t>(line.address);
    return modbusLink().OpenPortAtSpeed(static_cast<std::uint8_t>(line.port),
                                        static_cast<std::uint8_t>(line.framing), line.baud) == 1;
}

std::int64_t LineTimeUs(const Line& line, std::size_t bytes) {
    // Start bit, 8 data bits, parity or a second stop bit, stop bit.
    const std::int64_t bits = line.framing == 0 ? 10 : 11;
    return (static_cast<std::int64_t>(bytes) * bits * 1000000 + line.baud - 1) / line.baud;
}

std::string Describe(const Outcome& outcome) {
    switch (outcome.result) {
        case Result::Ok:
            return "ok";
        case Result::NoAnswer:
            return "no answer";
        case Result::BadReply:
            return "bad reply";
        case Result::Exception:
            return "exception " + std::to_string(outcome.exceptionCode) + " (" +
                   ExceptionName(outcome.exceptionCode) + ")";
    }
    return "?";
}

Outcome ReadBlock(const Line& line, int start, int count) {
    if (!linkSettings.isOpen) return {};
    linkSettings.deviceAddress = static_cast<std::uint8_t>(line.address);
    modbusLink().SendFrame(BuildBlockRead(start, count));
    const int lastIndex = ExpectedReplyLength(count, TypeOf(start));
    AwaitReply(line, lastIndex + 1);
    Outcome outcome = Judge(line, 3);
    if (outcome && modbusLink().StoreReply(start, lastIndex) != 1) outcome = {Result::BadReply, 0};
    return outcome;
}

Outcome WriteBlock(const Line& line, int start, int count) {
    if (!linkSettings.isOpen) return {};
    linkSettings.deviceAddress = static_cast<std::uint8_t>(line.address);
    const int length = BuildBlockWrite(start, count);
    if (length == 0) return {Result::BadReply, 0};
    modbusLink().SendFrame(length);
    AwaitReply(line, 8);
    return Judge(line, 16);
}

}  // namespace cli
