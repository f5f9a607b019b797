/*
 * Sends the free functions for sleeping, monotonic time and wall time through one replaceable
 * clock pointer, with the real clock standing in while that pointer is null. Sleep also brackets
 * the wait with the observer's two calls. VirtualClock derives both its times from one microsecond
 * counter, so they advance together. Clock and observer are not owned here and must live as long
 * as they are installed.
 */
#include "platform/Clock.h"

#include "platform/Process.h"

namespace platform {

namespace {

class RealClock final : public Clock {
  public:
    void Sleep(std::uint32_t ms) override {
        SleepThread(ms);
    }
    std::int64_t MonotonicUs() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::chrono::system_clock::time_point WallNow() override {
        return std::chrono::system_clock::now();
    }
};

Clock* g_clock = nullptr;
SleepObserver* g_observer = nullptr;

}  // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

Clock& CurrentClock() {
    return g_clock ? *g_clock : SystemClock();
}

Clock* SetClock(Clock* clock) {
    Clock* previous = g_clock;
    g_clock = clock;
    return previous;
}

void SetSleepObserver(SleepObserver* observer) {
    g_observer = observer;
}

void Sleep(std::uint32_t ms) {
    // Read once, so that an observer replaced during the sleep still gets the SleepEnds matching
    // its SleepBegins.
    SleepObserver* observer = g_observer;
    if (observer) observer->SleepBegins(ms);
    CurrentClock().Sleep(ms);
    if (observer) observer->SleepEnds();
}

std::int64_t MonotonicUs() {
    return CurrentClock().MonotonicUs();
}

std::chrono::system_clock::time_point WallNow() {
    return CurrentClock().WallNow();
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point wallStart)
    : wallAtZero_(wallStart) {}

void VirtualClock::Sleep(std::uint32_t ms) {
    nowUs_ += std::int64_t{ms} * 1000;
    sleptUs_ += std::int64_t{ms} * 1000;
}

std::chrono::system_clock::time_point VirtualClock::WallNow() {
    return wallAtZero_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::microseconds(nowUs_));
}

void VirtualClock::SetWall(std::chrono::system_clock::time_point wall) {
    // Stores the wall time at counter zero: with nowUs_ at 5000000, 12:00:05 is kept as 12:00:00.
    wallAtZero_ = wall - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::microseconds(nowUs_));
}

}  // namespace platform
