#include "platform/qt/WindowTitle.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::qt {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Writes both title properties of the window empty. Qt's own connection is used, so the
// writes reach the server after Qt's and before the window is mapped.
void WriteBlankTitle(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window->windowHandle()) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8String = Atom(connection, "UTF8_STRING");
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netWmName, utf8String, 8, 0,
                        nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(connection);
}

class BlankTitle : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Show comes after the native window exists and before it is mapped; a title change
        // after Qt has written the new title.
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && window->windowTitle().isEmpty()) WriteBlankTitle(window);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void KeepBlankTitle(QWidget* window) {
    window->installEventFilter(new BlankTitle(window));
}

}  // namespace platform::qt
