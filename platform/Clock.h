// Time as the rest of the program sees it: a blocking sleep, a monotonic counter for line
// timing, and the PC's wall clock. All three come from one replaceable clock so that tests
// can run a 1000 ms wait in no real time and see exactly what arrived meanwhile.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Blocks the calling thread for ms milliseconds (a virtual clock only moves its time).
    virtual void Sleep(std::uint32_t ms) = 0;
    // Monotonic time in microseconds since an arbitrary start.
    virtual std::int64_t MonotonicUs() = 0;
    // The PC's local wall clock.
    virtual std::chrono::system_clock::time_point WallNow() = 0;
};

// The real clock: SleepThread (platform/Process.h), steady_clock and system_clock.
Clock& SystemClock();

// The clock in force: the system clock unless a test or a host put another in.
Clock& CurrentClock();
// Puts in a clock (nullptr restores the system clock); returns the one it replaced.
Clock* SetClock(Clock* clock);

// The blocking sleep every exchange uses between a request and a look at the queue.
void Sleep(std::uint32_t ms);
std::int64_t MonotonicUs();
std::chrono::system_clock::time_point WallNow();

// Observers are told when a sleep of the current clock begins and ends (the window layer
// shows a wait cursor meanwhile). One observer at a time; nullptr removes it.
struct SleepObserver {
    virtual ~SleepObserver() = default;
    virtual void SleepBegins(std::uint32_t ms) = 0;
    virtual void SleepEnds() = 0;
};
void SetSleepObserver(SleepObserver* observer);

// A clock whose time moves only when something sleeps on it or a test advances it.
class VirtualClock : public Clock {
  public:
    // The wall clock starts at wallStart (by default 2026-01-01 00:00:00 UTC).
    explicit VirtualClock(
        std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::time_point{
            std::chrono::seconds{1767225600}});
    void Sleep(std::uint32_t ms) override;
    std::int64_t MonotonicUs() override { return nowUs_; }
    std::chrono::system_clock::time_point WallNow() override;
    // Moves time without anybody sleeping (the line, a test).
    void AdvanceUs(std::int64_t us) { nowUs_ += us; }
    void SetWall(std::chrono::system_clock::time_point wall);
    // Total of all sleeps so far, in milliseconds: what the operator would have waited.
    std::int64_t SleptMs() const { return sleptUs_ / 1000; }

  private:
    std::int64_t nowUs_ = 0;
    std::int64_t sleptUs_ = 0;
    std::chrono::system_clock::time_point wallAtZero_;
};

// Installs a clock for the lifetime of the guard and restores the previous one after.
class ScopedClock {
  public:
    explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

}  // namespace platform
