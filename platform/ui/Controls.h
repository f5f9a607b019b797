// The controls the windows are made of, as the windows see them: one small interface per kind
// of control, the operations the windows use and no more. A toolkit (platform/qt/, ...) realises
// each kind with its own native control; the windows never see which.
//
// Every text is UTF-8. No call throws. A control belongs to its form, which creates it from the
// form's description (Design.h) and releases it with itself; the windows keep plain pointers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/Convert.h"
#include "platform/ui/Event.h"

namespace ui {

// A colour as the windows hold it: red in bits 0..7, green 8..15, blue 16..23; with the marker
// in bits 24..31 the low byte is instead the index of a system colour.
using Colour = std::uint32_t;
inline constexpr Colour kSystemColourMarker = 0xFF000000u;
inline constexpr Colour kSystemWindowText = kSystemColourMarker | 8u;

// Where a control is, in pixels, relative to the control it sits in (its group box or form).
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Anything of a form that has a designer name: its controls and its timers.
class Component {
  public:
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // The designer name ("Edit1", "SpeedButton2", "Timer1"), unique in its form.
    const std::string& Name() const { return name_; }

  protected:
    explicit Component(std::string name) : name_(std::move(name)) {}

  private:
    std::string name_;
};

class Control : public Component {
  public:
    // The group box the control sits in; nullptr when it sits on the form itself. Set by the
    // toolkit that builds the form, once.
    Control* Parent() const { return parent_; }
    void SetParent(Control* parent) { parent_ = parent; }

    // A disabled control shows so and takes neither clicks, keys nor the focus.
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    // Whether the operator can see it: the control and its form are shown.
    virtual bool Visible() const = 0;
    // Gives the control the keyboard focus (its form must be shown to take it).
    virtual void SetFocus() = 0;
    // The tooltip; empty for none.
    virtual std::string Hint() const = 0;
    virtual void SetHint(const std::string& hint) = 0;
    // Its place and size as its form lays it out now.
    virtual Rect Bounds() const = 0;

  protected:
    using Component::Component;

  private:
    Control* parent_ = nullptr;
};

// A line of text; a label that is a link is clicked.
class Label : public Control {
  public:
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual Colour FontColour() const = 0;
    virtual void SetFontColour(Colour colour) = 0;

    Event<> OnClick;  // a click of the left mouse button on it

  protected:
    using Control::Control;
};

// A one-line text field the operator types into; no length limit an operator can reach.
class Edit : public Control {
  public:
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;

  protected:
    using Control::Control;
};

// A drop-down list that cannot be typed into. Items are numbered from 0; -1 is no selection.
class ComboBox : public Control {
  public:
    virtual int Count() const = 0;
    virtual std::string ItemText(int index) const = 0;
    // Adds the items in order; a list that had none keeps nothing selected.
    virtual void AddItems(std::span<const std::string> items) = 0;
    virtual int ItemIndex() const = 0;
    // Selects item index; one outside the list selects nothing. OnChange does not fire.
    virtual void SetItemIndex(int index) = 0;
    // The tooltip of one item, shown over it in the dropped-down list.
    virtual std::string ItemHint(int index) const = 0;
    virtual void SetItemHint(int index, const std::string& hint) = 0;

    Event<int> OnChange;  // the operator chose another item: its index

  protected:
    using Control::Control;
};

class CheckBox : public Control {
  public:
    virtual std::string Caption() const = 0;
    virtual bool Checked() const = 0;
    // Sets the mark; fires nothing.
    virtual void SetChecked(bool checked) = 0;

  protected:
    using Control::Control;
};

// A flat button with a caption and, where it has one, a picture left of it.
class SpeedButton : public Control {
  public:
    virtual std::string Caption() const = 0;
    virtual bool HasGlyph() const = 0;

    Event<> OnClick;

  protected:
    using Control::Control;
};

// A frame with a caption around the controls in it.
class GroupBox : public Control {
  public:
    virtual std::string Caption() const = 0;

  protected:
    using Control::Control;
};

// A time of day, edited field by field.
class TimePicker : public Control {
  public:
    virtual platform::TimeOfDay Time() const = 0;
    // Milliseconds are kept; the picker shows what its format asks for.
    virtual void SetTime(const platform::TimeOfDay& time) = 0;
    // What the picker shows, in its format ("07:45:00").
    virtual std::string Text() const = 0;

  protected:
    using Control::Control;
};

// A month at a time, one date selected.
class MonthCalendar : public Control {
  public:
    virtual platform::Date Selected() const = 0;
    // A date outside the calendar's range selects the nearest one it has.
    virtual void SetSelected(const platform::Date& date) = 0;

  protected:
    using Control::Control;
};

// A list of nodes at one level, one of them selected (-1: none).
class TreeView : public Control {
  public:
    virtual int Count() const = 0;
    virtual std::string NodeText(int index) const = 0;
    virtual int Selected() const = 0;
    // Selects node index; OnChange does not fire.
    virtual void Select(int index) = 0;

    Event<int> OnChange;  // the operator selected another node: its index

  protected:
    using Control::Control;
};

// Text of several lines ("\n" between them), shown as a note.
class Memo : public Control {
  public:
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& text) = 0;

  protected:
    using Control::Control;
};

// Fires OnTimer every Interval() milliseconds from the message loop while it is enabled.
class Timer : public Component {
  public:
    virtual int Interval() const = 0;
    // Takes effect from the next start; a running timer starts over with it.
    virtual void SetInterval(int ms) = 0;
    virtual bool Enabled() const = 0;
    // Starts (or starts over) counting the interval.
    virtual void Start() = 0;
    virtual void Stop() = 0;

    Event<> OnTimer;

  protected:
    using Component::Component;
};

}  // namespace ui
