// What a dialog test stands on: Qt's offscreen platform, the program's windows built fresh for
// each test, controls found by their designer names, clicks and typing as the operator does
// them, message boxes answered by a responder, the virtual clock, and a simulated display on
// COM1 inside the test process.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "sim/Display.h"

namespace harness {

// The control of that object name below window. A missing control fails the test and throws
// so that the test stops there.
QObject* FindObject(QObject* window, const char* name);
template <typename T = QWidget>
T* Find(QObject* window, const char* name) {
    QObject* object = FindObject(window, name);
    T* typed = qobject_cast<T*>(object);
    if (!typed) {
        ADD_FAILURE() << name << " is a " << object->metaObject()->className();
        throw std::runtime_error(std::string("control of another kind: ") + name);
    }
    return typed;
}

// A left click in the middle of the control, through the mouse events (a disabled control
// ignores it, as for the operator).
void Click(QWidget* control);
// Replaces the text of an edit field by selecting all and typing text key by key.
void Type(QWidget* edit, const QString& text);
// The designer names of the window's controls in the order Tab visits them: the widgets that
// take focus by Tab, without the unnamed inner parts of compound controls.
std::vector<std::string> TabOrder(QWidget* window);
// Runs the events already queued, zero-interval timers included.
void ProcessEvents();

// What the operator sees of a list dropped down: how many rows are wholly in view, their
// height, and whether the list scrolls to the others.
struct DroppedList {
    int rowsShown = 0;
    int rowHeight = 0;
    bool scrolls = false;
};
// Drops the list down (its window must be shown), looks, and closes it again.
DroppedList DropDown(QComboBox* list);
// Presses Tab where the focus is, count times, and returns the designer names of the controls
// the focus went to, in order.
std::vector<std::string> PressTab(int count);

// Calls open, which shows a dialog modally, and runs inside(dialog) as soon as the dialog is
// up. inside is expected to close it; if it does not, the dialog is closed for it and the
// test fails, so a test never hangs in a modal loop.
void WithModal(const std::function<void()>& open,
               const std::function<void(QWidget* dialog)>& inside);

// A fresh start of the program for every test: link settings and register image as at
// process start, COM1 mapped to a simulated display in factory state, every window created
// anew (so each runs its creation handler), time on a virtual clock, every message box
// recorded and answered by the responder.
class DialogTest : public ::testing::Test {
  protected:
    DialogTest();
    ~DialogTest() override;

    // COM1 mapped to a device that does not exist: every open of the port fails.
    void NoSerialPort();
    // Lets the interval of an armed timer pass on the virtual clock and delivers its timeout
    // as the message loop would, without real waiting. A timer that is not armed fails the
    // test and is not fired.
    void ElapseTimer(QTimer* timer);

    // The texts of the message boxes shown so far, in order.
    std::vector<std::string> BoxTexts() const;

    platform::VirtualClock clock;
    platform::MessageBoxResponder boxes;

  private:
    platform::ScopedClock scopedClock_{clock};

  protected:
    sim::Display display;  // after the clock: it sets its own clock from the wall time
};

}  // namespace harness
