/*
 * Formats log lines stamped with local time, and turns a port's pending work into one bounded
 * ppoll wait, which reads no input and leaves the port unchanged.
 */
#include "sim/HostShared.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/Clock.h"
#include "sim/Display.h"
#include "sim/DisplayPort.h"

namespace sim {

namespace {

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

}  // namespace

std::string HostLogLine(const char* direction, const std::vector<std::uint8_t>& bytes,
                        const std::string& reading) {
    std::string line = TimeOfDay() + " " + direction + " ";
    if (!bytes.empty()) line += Hex(bytes.data(), bytes.size()) + " .. ";
    return line + reading;
}

int WaitForInput(int fd, const DisplayPort& port, std::int64_t nowUs, std::int64_t nextWriteUs,
                 std::int64_t lookUs) {
    std::int64_t wakeUs = nowUs + lookUs;
    // With bytes already due, NextEventUs would give a time no later than nowUs, so the caller
    // would spin without sleeping until its next write is allowed.
    if (port.Due(nowUs) > 0)
        wakeUs = std::min(wakeUs, nextWriteUs);
    else if (const std::optional<std::int64_t> next = port.NextEventUs())
        wakeUs = std::min(wakeUs, *next);
    // A wake time already past becomes a zero wait, since ppoll rejects a negative timeout.
    const std::int64_t waitUs = std::max<std::int64_t>(0, wakeUs - nowUs);
    pollfd p{fd, POLLIN, 0};
    // For example, 1250000 us becomes 1 s and 250000000 ns.
    const timespec timeout{static_cast<time_t>(waitUs / 1'000'000),
                           static_cast<long>(waitUs % 1'000'000) * 1000};
    const int ready = ppoll(&p, 1, &timeout, nullptr);
    // Positive results are event bits, possibly POLLHUP without POLLIN; 0 means timeout, and -1
    // leaves the reason in errno.
    return ready > 0 ? p.revents : ready;
}

}  // namespace sim
