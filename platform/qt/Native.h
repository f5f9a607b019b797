// The Qt objects behind the toolkit-neutral forms, controls and timers: for what only Qt can
// tell (how a control is drawn, its font, its place on the X server) and for driving them as an
// operator does in tests. The windows never use it.
#pragma once

class QObject;
class QTimer;
class QWidget;

namespace ui {
class Component;
class Control;
class Form;
class Timer;
}  // namespace ui

namespace platform::qt {

// The widget that draws control; its object name is the control's designer name.
QWidget* NativeOf(const ui::Control& control);
QTimer* NativeOf(const ui::Timer& timer);
// The window of form (a QDialog, or a QWidget for the main window).
QWidget* NativeOf(const ui::Form& form);
// A control's widget or a timer's QTimer.
QObject* NativeObjectOf(const ui::Component& component);

}  // namespace platform::qt
