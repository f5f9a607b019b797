// What a dialog test stands on, whichever toolkit draws the windows: the program's windows built
// fresh for each test, controls found by their designer names, clicks, typing and choices made
// as the operator makes them (through the toolkit's own input, by its Driver), message boxes
// answered by a responder, the virtual clock, and a simulated display on COM1 inside the test
// process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "sim/Display.h"

namespace harness {

// Read replies of full length that a window's check rejects.
inline constexpr sim::Fault kRejectedReplies[] = {sim::Fault::BadCrc, sim::Fault::OtherAddress,
                                                  sim::Fault::OtherFunction,
                                                  sim::Fault::OtherLength};

// The control or timer of that designer name in form. A missing one fails the test and throws
// so that the test stops there.
ui::Component* FindComponent(const ui::Form* form, const char* name);
// The same, of kind T (ui::Edit, ui::Timer, ...); one of another kind fails the test too.
template <typename T>
T* Find(const ui::Form* form, const char* name) {
    ui::Component* component = FindComponent(form, name);
    T* typed = dynamic_cast<T*>(component);
    if (!typed) {
        ADD_FAILURE() << name << " in " << form->Name() << " is of another kind";
        throw std::runtime_error(std::string("control of another kind: ") + name);
    }
    return typed;
}

// What the operator sees of a list dropped down: how many rows are wholly in view, their
// height, and whether the list scrolls to the others.
struct DroppedList {
    int rowsShown = 0;
    int rowHeight = 0;
    bool scrolls = false;
};

// Keys the operator presses beside typing text.
enum class Key { Tab, Enter, Space, Escape, Up, Down, Left, Right };

// The operator's hands on one toolkit: each test program links the driver of the toolkit its
// windows are drawn with.
class Driver {
  public:
    virtual ~Driver() = default;
    // A click of the left mouse button in the middle of the control (a check box: on its
    // box); a disabled control ignores it.
    virtual void Click(ui::Control& control) = 0;
    // Selects all the text of an edit and types text in its place key by key.
    virtual void Type(ui::Control& edit, const std::string& text) = 0;
    // Chooses item index of the list as the operator does: its OnChange fires.
    virtual void Select(ui::ComboBox& list, int index) = 0;
    // A click on node index of the tree.
    virtual void ClickNode(ui::TreeView& tree, int index) = 0;
    // The designer names of the form's controls in the order Tab visits them, the form shown
    // or not; unnamed inner parts of compound controls are left out.
    virtual std::vector<std::string> TabOrder(const ui::Form& form) = 0;
    // Presses Tab where the focus is; the designer name of the control that has the focus
    // after it ("" for none).
    virtual std::string PressTab() = 0;
    // Presses key where the focus is (a press that opens a modal window returns once it has
    // closed); the designer name of the control that has the focus after it ("" for none).
    virtual std::string PressKey(Key key) = 0;
    // The designer name of the control that has the focus ("" for none).
    virtual std::string Focused() = 0;
    // Drops the list down (its form must be shown), looks, and closes it again.
    virtual DroppedList DropDown(ui::ComboBox& list) = 0;
    // The window shown modally now, among the program's forms; nullptr when none is.
    virtual ui::Form* ActiveModal() = 0;
    // Delivers the timer's tick as the message loop does.
    virtual void Tick(ui::Timer& timer) = 0;
    // Makes the shown form the active window, the one that takes the keyboard.
    virtual void Activate(ui::Form& form) = 0;
};
// Defined by the toolkit's driver that the test program links.
Driver& TheDriver();

void Click(ui::Control* control);
void Type(ui::Control* edit, const std::string& text);
void Select(ui::ComboBox* list, int index);
void ClickNode(ui::TreeView* tree, int index);
std::vector<std::string> TabOrder(const ui::Form* form);
// Presses Tab count times and returns the designer names of the controls the focus went to.
std::vector<std::string> PressTab(int count);
std::string PressKey(Key key);
std::string Focused();
DroppedList DropDown(ui::ComboBox* list);
void Activate(ui::Form* form);
// The text of the chosen item; "" with none chosen.
std::string ChosenText(const ui::ComboBox* list);
// Runs the events already queued, zero-interval timers included.
void ProcessEvents();

// Calls open, which shows a dialog modally, and runs inside(dialog) as soon as the dialog is
// up. inside is expected to close it; if it does not, the dialog is closed for it and the
// test fails, so a test never hangs in a modal loop.
void WithModal(const std::function<void()>& open,
               const std::function<void(ui::Form* dialog)>& inside);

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
    // Lets the interval of an armed timer pass on the virtual clock and delivers its tick as
    // the message loop would, without real waiting. A timer that is not armed fails the test
    // and is not fired.
    void ElapseTimer(ui::Timer* timer);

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
