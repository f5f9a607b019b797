// Each kind of control of platform/ui realised with one Win32 control: one small class per
// kind, made by MakeControl from its description. Every control is a child of its form's window
// (a group box too, and the controls inside it are its siblings, placed over it); the form's
// window hands each control the notifications its Win32 control sends.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/Design.h"
#include "platform/ui/Layout.h"

namespace platform::win32 {

class FormWindow;

// What every Win32 control and timer can say of itself and take from its form's window.
class NativeComponent {
  public:
    virtual ~NativeComponent() = default;
    // The control's window, its form's windows made first if they are not yet; nullptr for a
    // timer.
    virtual HWND Handle() const = 0;
    // Makes the control's window on its form's window (made already), with what the program
    // set so far.
    virtual void Realize() = 0;
    // WM_COMMAND from the control (BN_CLICKED, CBN_SELCHANGE, ...).
    virtual void Command(WORD /*code*/) {}
    // WM_NOTIFY from the control.
    virtual LRESULT Notify(const NMHDR& /*header*/) { return 0; }
    // WM_DRAWITEM for an owner-drawn control.
    virtual void DrawItem(const DRAWITEMSTRUCT& /*item*/) {}
    // WM_CTLCOLOR*: the control's colours on dc; nullptr for the system's.
    virtual HBRUSH Colours(HDC /*dc*/) { return nullptr; }
    // The size it asks for, with its text and font.
    virtual ui::Size Measure() const = 0;
    // Called once the form is laid out, with the place of a group box's content.
    virtual void Placed() {}
};

// The control node describes, on form; its window is made when the form's are (Realize).
std::unique_ptr<ui::Control> MakeControl(const ui::Node& node, FormWindow& form);
// A timer of the message loop.
std::unique_ptr<ui::Timer> MakeTimer(const ui::TimerDesign& design);
// A timer's tick as the form's WM_TIMER delivers it.
void DeliverTick(ui::Timer& timer);

NativeComponent* NativeOf(const ui::Component& component);
HWND HandleOf(const ui::Control& control);
// The window of the list's dropped-down part; nullptr for none.
HWND DroppedListOf(const ui::ComboBox& list);
// The tree's item of node index; nullptr for none.
HTREEITEM TreeItemOf(const ui::TreeView& tree, int index);

}  // namespace platform::win32
