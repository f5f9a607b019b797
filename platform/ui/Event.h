// An event of a control, a timer or a form as a plain callback. The toolkit fires it; the
// handler runs guarded (Guard.h), so an exception it throws ends in the standard exception box
// and never reaches the toolkit.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "platform/ui/Guard.h"

namespace ui {

template <typename... Args>
class Event {
  public:
    using Handler = std::function<void(Args...)>;

    // Binds handler in place of any before; an empty one unbinds.
    void Bind(Handler handler) { handler_ = std::move(handler); }
    bool Bound() const { return static_cast<bool>(handler_); }
    // Runs the handler, guarded; nothing when none is bound.
    void Fire(Args... args) const noexcept {
        if (handler_) RunGuarded([&] { handler_(args...); });
    }

  private:
    Handler handler_;
};

// The one way a window binds its handlers: Bind(SpeedButton1->OnClick, this,
// &TForm6::SpeedButton1Click). The member takes the event's arguments or none.
template <typename Window, typename Method, typename... Args>
void Bind(Event<Args...>& event, Window* window, Method method) {
    event.Bind([window, method](Args... args) {
        if constexpr (std::is_invocable_v<Method, Window*, Args...>)
            std::invoke(method, window, args...);
        else
            std::invoke(method, window);
    });
}

}  // namespace ui
