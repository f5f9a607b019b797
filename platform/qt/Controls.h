// Each kind of control of platform/ui realised with one Qt widget: one small class per kind,
// made by MakeControl from its description. The widget keeps the control's designer name as
// its object name.
#pragma once

#include <QObject>
#include <QWidget>
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/Design.h"

class QTimer;

namespace platform::qt {

// What every Qt control and timer can say of itself.
class NativeComponent {
  public:
    virtual ~NativeComponent() = default;
    virtual QObject* Object() const = 0;
};

// The control node describes, its widget created on parent (a group box or the form's window).
std::unique_ptr<ui::Control> MakeControl(const ui::Node& node, QWidget* parent);
// A timer on the form's window.
std::unique_ptr<ui::Timer> MakeTimer(const ui::TimerDesign& design, QWidget* window);

}  // namespace platform::qt
