// The standard exception box and the guard every event handler runs in.
//
// An exception raised in a handler must never reach the toolkit: it ends in the standard
// exception box and the message loop goes on.
#pragma once

#include <functional>
#include <string>

namespace ui {

// The application title: the caption of the standard exception box.
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

// The text of the standard exception box: the message with a full stop appended (none when
// the message is empty or already ends in one).
std::string ExceptionBoxText(const std::string& message);
// The standard exception box: that text, the application title as caption, error icon, OK.
void ShowException(const std::string& message);
// From inside a catch block: shows the exception in flight; one that is no std::exception
// shows with an empty message. Never throws.
void ShowCurrentException() noexcept;

// Runs action; an exception escaping it is shown in the standard exception box.
void RunGuarded(const std::function<void()>& action) noexcept;

}  // namespace ui
