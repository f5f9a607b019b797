/*
 * Keeps the one current toolkit behind a mutex and offers the small helpers a realisation needs at
 * start-up. SetToolkit puts the pointer in place or clears it, CurrentToolkit hands it out without
 * locking, and PostFromAnyThread uses it under the lock.
 */
#include "platform/ui/Toolkit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace ui {

namespace {
Toolkit* current = nullptr;
// Held while the toolkit is set or left, and while another thread posts to it.
std::mutex& CurrentMutex() {
    static std::mutex* mutex = new std::mutex;  // never destroyed: a thread may post at exit
    return *mutex;
}
}  // namespace

bool PostFromAnyThread(std::function<void()> action) {
    const std::lock_guard lock(CurrentMutex());
    // The lock is kept through Post, so SetToolkit(nullptr) waits for a post under way and the
    // toolkit can't be cleared between this test and its use.
    if (!current) return false;
    current->Post(std::move(action));
    return true;
}

Toolkit& CurrentToolkit() {
    if (!current) throw std::logic_error("no toolkit to build windows with");
    return *current;
}

void SetToolkit(Toolkit* toolkit) {
    const std::lock_guard lock(CurrentMutex());
    current = toolkit;
}

void NoWindowSystem(const ApplicationInfo& info, const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s%s%s\n", info.desktopEntry.empty() ? "error" : info.desktopEntry.c_str(),
                 why.c_str(), info.withoutWindows.empty() ? "" : "; ", info.withoutWindows.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers and need not flush streams, hence both flushes
    // above.
    std::_Exit(1);
}

std::optional<double> MillisecondsSinceNotedLaunch() {
    const char* launch = std::getenv("HT527X_LAUNCH_NS");
    if (!launch) return std::nullopt;
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return static_cast<double>(now - std::stoll(launch)) / 1e6;
}

}  // namespace ui
