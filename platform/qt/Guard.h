// The standard exception box and the one way every event handler is bound to its signal.
//
// An exception raised in a handler must never reach Qt: Bind wraps the handler so that the
// exception ends in the standard exception box and the message loop goes on.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <type_traits>

namespace platform::qt {

// The application title: the caption of the standard exception box. Qt is not told of it as
// a display name, which it would append to the title of every window.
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

// Connects signal of sender to handler, run guarded. handler is a member function of
// receiver (with the signal's arguments or none) or any callable (likewise).
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection Bind(Sender* sender, Signal signal, Receiver* receiver, Handler handler) {
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto... args) {
        RunGuarded([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>) {
                if constexpr (std::is_invocable_v<Handler, Receiver*, decltype(args)...>)
                    std::invoke(handler, receiver, args...);
                else
                    std::invoke(handler, receiver);
            } else {
                if constexpr (std::is_invocable_v<Handler, decltype(args)...>)
                    std::invoke(handler, args...);
                else
                    std::invoke(handler);
            }
        });
    });
}

}  // namespace platform::qt
