#include "platform/ui/Toolkit.h"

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

}  // namespace ui
