/*
 * Turns an exception escaping an action into an error box: RunGuarded catches it,
 * ShowCurrentException extracts its text and ShowException displays it.
 */
#include "platform/ui/Guard.h"

#include <exception>

#include "platform/Dialogs.h"

namespace ui {

namespace {
// Built on first use, so even another file's static initializer can set the title.
std::string& Title() {
    static std::string title;
    return title;
}
}  // namespace

void SetApplicationTitle(const std::string& title) {
    Title() = title;
}

const std::string& ApplicationTitle() {
    return Title();
}

std::string ExceptionBoxText(const std::string& message) {
    // The empty test must come first: back() on an empty string is undefined.
    if (message.empty() || message.back() == '.') return message;
    return message + ".";
}

void ShowException(const std::string& message) {
    platform::MessageBox(ExceptionBoxText(message), ApplicationTitle(), platform::MsgIcon::Error,
                         platform::MsgButtons::Ok);
}

void ShowCurrentException() noexcept {
    std::string message;
    try {
        // Rethrows the exception in flight to learn its type; with none, the program would
        // terminate.
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    try {
        ShowException(message);
    } catch (...) {
        // Nothing is left to tell the operator with.
    }
}

void RunGuarded(const std::function<void()>& action) noexcept {
    try {
        action();
    } catch (...) {
        ShowCurrentException();
    }
}

}  // namespace ui
