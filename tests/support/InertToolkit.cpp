/*
 * Turns a form's design into plain objects in memory and plays the toolkit's part around them.
 * BuildForm makes a Peer, which walks the design's tree, creates the controls, then the timers,
 * and checks the tab order last. Setters in the controls store values and raise no event; the Peer
 * reports Shown and Closing to the form's FormEvents. Work handed to Post either runs on the spot
 * or waits in a mutex-guarded queue for ProcessEvents, depending on the calling thread.
 */
#include "tests/support/InertToolkit.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Guard.h"

namespace testsupport {

namespace {

// What every inert control keeps: enabled, focus, hint, and no place of its own.
template <typename Interface>
class Inert : public Interface {
  public:
    explicit Inert(const ui::Node& node) : Interface(node.name), hint_(node.hint) {}
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    // Stays false even while the form is shown: a control here has no screen state, so ask the
    // Peer whether the window is up.
    bool Visible() const override { return false; }
    void SetFocus() override {}
    std::string Hint() const override { return hint_; }
    void SetHint(const std::string& hint) override { hint_ = hint; }
    ui::Rect Bounds() const override { return {}; }

  private:
    bool enabled_ = true;
    std::string hint_;
};

class Label final : public Inert<ui::Label> {
  public:
    explicit Label(const ui::Node& node) : Inert(node), text_(node.text) {}
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override { text_ = text; }
    ui::Colour FontColour() const override { return colour_; }
    void SetFontColour(ui::Colour colour) override { colour_ = colour; }

  private:
    std::string text_;
    ui::Colour colour_ = ui::kSystemWindowText;
};

class Edit final : public Inert<ui::Edit> {
  public:
    explicit Edit(const ui::Node& node) : Inert(node), text_(node.text) {}
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override { text_ = text; }

  private:
    std::string text_;
};

// Items and their hints sit in two vectors, with hints_ growing when a hint is set. It may
// therefore be shorter than items_, and reads check both lengths.
class ComboBox final : public Inert<ui::ComboBox> {
  public:
    explicit ComboBox(const ui::Node& node) : Inert(node), items_(node.items) {}
    int Count() const override { return static_cast<int>(items_.size()); }
    std::string ItemText(int index) const override {
        return InRange(index) ? items_[static_cast<std::size_t>(index)] : std::string();
    }
    // Appends to the list; the selected index stays as it was, since earlier items do not move.
    void AddItems(std::span<const std::string> items) override {
        items_.insert(items_.end(), items.begin(), items.end());
    }
    int ItemIndex() const override { return index_; }
    // An index outside the list, -1 included, clears the selection. With three items, 2 is kept
    // and 3 becomes -1.
    void SetItemIndex(int index) override { index_ = InRange(index) ? index : -1; }
    std::string ItemHint(int index) const override {
        return InRange(index) && static_cast<std::size_t>(index) < hints_.size()
                   ? hints_[static_cast<std::size_t>(index)]
                   : std::string();
    }
    // Grows hints_ just far enough to hold this index. With five items and no hints yet, index 3
    // makes it four long, entries 0 to 2 empty; a later index 1 leaves the length at four. An
    // index with no item is ignored.
    void SetItemHint(int index, const std::string& hint) override {
        if (!InRange(index)) return;
        hints_.resize(std::max(hints_.size(), static_cast<std::size_t>(index) + 1));
        hints_[static_cast<std::size_t>(index)] = hint;
    }

  private:
    bool InRange(int index) const { return index >= 0 && index < Count(); }
    std::vector<std::string> items_;
    std::vector<std::string> hints_;
    int index_ = -1;
};

class CheckBox final : public Inert<ui::CheckBox> {
  public:
    explicit CheckBox(const ui::Node& node) : Inert(node), caption_(node.text) {}
    std::string Caption() const override { return caption_; }
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked) override { checked_ = checked; }

  private:
    std::string caption_;
    bool checked_ = false;
};

class SpeedButton final : public Inert<ui::SpeedButton> {
  public:
    explicit SpeedButton(const ui::Node& node)
        : Inert(node), caption_(node.text), glyph_(node.glyph != ui::Glyph::None) {}
    // The glyph is reduced to whether there is one, since nothing is drawn.
    std::string Caption() const override { return caption_; }
    bool HasGlyph() const override { return glyph_; }

  private:
    std::string caption_;
    bool glyph_;
};

class GroupBox final : public Inert<ui::GroupBox> {
  public:
    explicit GroupBox(const ui::Node& node) : Inert(node), caption_(node.text) {}
    std::string Caption() const override { return caption_; }

  private:
    std::string caption_;
};

class TimePicker final : public Inert<ui::TimePicker> {
  public:
    using Inert::Inert;
    platform::TimeOfDay Time() const override { return time_; }
    void SetTime(const platform::TimeOfDay& time) override { time_ = time; }
    // Pads each part to two digits, so 7:05:09 reads "07:05:09"; that takes 8 characters and the
    // terminator of the 16 available, and snprintf would cut anything longer.
    std::string Text() const override {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time_.hour, time_.minute, time_.second);
        return text;
    }

  private:
    platform::TimeOfDay time_;
};

class MonthCalendar final : public Inert<ui::MonthCalendar> {
  public:
    using Inert::Inert;
    platform::Date Selected() const override { return date_; }
    void SetSelected(const platform::Date& date) override { date_ = date; }

  private:
    // A fixed start date, so what a test reads does not depend on the day it runs.
    platform::Date date_{2000, 1, 1};
};

// The items form one flat list, and an index is a position in it. Selecting outside it leaves -1,
// meaning no node.
class TreeView final : public Inert<ui::TreeView> {
  public:
    explicit TreeView(const ui::Node& node) : Inert(node), nodes_(node.items) {}
    int Count() const override { return static_cast<int>(nodes_.size()); }
    std::string NodeText(int index) const override {
        return index >= 0 && index < Count() ? nodes_[static_cast<std::size_t>(index)] : "";
    }
    int Selected() const override { return selected_; }
    void Select(int index) override { selected_ = index >= 0 && index < Count() ? index : -1; }

  private:
    std::vector<std::string> nodes_;
    int selected_ = -1;
};

class Memo final : public Inert<ui::Memo> {
  public:
    explicit Memo(const ui::Node& node) : Inert(node), text_(node.text) {}
    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override { text_ = text; }

  private:
    std::string text_;
};

// Holds the settings of a timer but measures no time: Start and Stop flip a flag, and no tick ever
// comes from here.
class Timer final : public ui::Timer {
  public:
    explicit Timer(const ui::TimerDesign& design)
        : ui::Timer(design.name), interval_(design.interval), enabled_(design.enabled) {}
    int Interval() const override { return interval_; }
    void SetInterval(int ms) override { interval_ = ms; }
    bool Enabled() const override { return enabled_; }
    void Start() override { enabled_ = true; }
    void Stop() override { enabled_ = false; }

  private:
    int interval_;
    bool enabled_;
};

// Box kinds must be filtered out before the call, as Add does: they have no case here and would
// end in the throw, as would a new control kind until it gets a case.
std::unique_ptr<ui::Control> MakeControl(const ui::Node& node) {
    switch (node.kind) {
        case ui::Kind::Label:
            return std::make_unique<Label>(node);
        case ui::Kind::Edit:
            return std::make_unique<Edit>(node);
        case ui::Kind::ComboBox:
            return std::make_unique<ComboBox>(node);
        case ui::Kind::CheckBox:
            return std::make_unique<CheckBox>(node);
        case ui::Kind::SpeedButton:
            return std::make_unique<SpeedButton>(node);
        case ui::Kind::GroupBox:
            return std::make_unique<GroupBox>(node);
        case ui::Kind::TimePicker:
            return std::make_unique<TimePicker>(node);
        case ui::Kind::MonthCalendar:
            return std::make_unique<MonthCalendar>(node);
        case ui::Kind::TreeView:
            return std::make_unique<TreeView>(node);
        case ui::Kind::Memo:
            return std::make_unique<Memo>(node);
        default:
            throw std::logic_error("no control of kind " +
                                   std::to_string(static_cast<int>(node.kind)));
    }
}

// The form's window without a window: it owns the components and tracks the visible and modal
// flags. It holds the FormEvents by reference, so those must outlive it.
class Peer final : public ui::FormPeer {
  public:
    Peer(const ui::FormDesign& design, ui::FormEvents& events)
        : caption_(design.caption), events_(events) {
        Add(design.content, nullptr);
        for (const ui::TimerDesign& timer : design.timers) Keep(std::make_unique<Timer>(timer));
        // Runs after controls and timers exist, because it looks the names up among them. The cast
        // turns away a timer's name as well as an unknown one, since a timer cannot take the
        // focus.
        for (const std::string& name : design.tabOrder)
            if (!dynamic_cast<ui::Control*>(Find(name)))
                throw std::logic_error(design.name + ": no control " + name + " to tab to");
    }
    std::string Caption() const override { return caption_; }
    // A repeated Show does nothing, so Shown fires once per appearance. The flag is set before the
    // event, so a handler sees the form as visible and may call Show again without recursing.
    void Show() override {
        if (visible_) return;
        visible_ = true;
        events_.Shown();
    }
    void Hide() override { visible_ = modal_ = false; }
    // Closing fires while the form still counts as visible, and fires even if it was already
    // hidden. Hide alone raises no event.
    void Close() override {
        events_.Closing();
        Hide();
    }
    // Returns at once instead of waiting for the form to close, so the test can go on to drive it.
    // The modal flag is set first, so a Shown handler already sees it; on a visible form it is the
    // sole change.
    void ShowModal() override {
        modal_ = true;
        Show();
    }
    bool Visible() const override { return visible_; }
    bool Modal() const override { return modal_; }
    // The pointer stays owned by the Peer; null when no component has that name.
    ui::Component* Find(std::string_view name) const override {
        for (const auto& component : components_)
            if (component->Name() == name) return component.get();
        return nullptr;
    }
    std::vector<ui::Component*> Components() const override {
        std::vector<ui::Component*> all;
        for (const auto& component : components_) all.push_back(component.get());
        return all;
    }

  private:
    // Walks the tree depth first, a parent before its children. A box makes no control and passes
    // its own group down, so an edit in a box in a group box gets the group box as parent.
    // Controls outside any group get null.
    void Add(const ui::Node& node, ui::Control* group) {
        ui::Control* control = nullptr;
        if (!ui::IsBox(node.kind)) {
            auto made = MakeControl(node);
            made->SetParent(group);
            // Taken before the move: ownership goes to components_, but the object stays where it
            // is, so the pointer still serves as the children's parent.
            control = made.get();
            Keep(std::move(made));
        }
        for (const ui::Cell& cell : node.cells) Add(cell.node, control ? control : group);
    }
    // Controls and timers share one list and so one set of names; a timer named like a control is
    // refused too.
    void Keep(std::unique_ptr<ui::Component> component) {
        if (Find(component->Name()))
            throw std::logic_error("two controls named " + component->Name());
        components_.push_back(std::move(component));
    }

    std::string caption_;
    ui::FormEvents& events_;
    std::vector<std::unique_ptr<ui::Component>> components_;
    bool visible_ = false;
    bool modal_ = false;
};

}  // namespace

InertToolkit::InertToolkit() {
    ui::SetToolkit(this);
}

// Leaves no current toolkit rather than putting back an earlier one, so two of these should not
// overlap.
InertToolkit::~InertToolkit() {
    ui::SetToolkit(nullptr);
}

std::unique_ptr<ui::FormPeer> InertToolkit::BuildForm(const ui::FormDesign& design,
                                                      ui::FormEvents& events) {
    return std::make_unique<Peer>(design, events);
}

void InertToolkit::Run(ui::Form& main) {
    main.Show();
}

// On the owner's thread the action has finished by the time Post returns, and it overtakes actions
// still queued from other threads.
void InertToolkit::Post(std::function<void()> action) {
    if (std::this_thread::get_id() == owner_) {
        ui::RunGuarded(action);
        return;
    }
    const std::lock_guard lock(mutex_);
    posted_.push_back(std::move(action));
}

void InertToolkit::ProcessEvents() {
    std::vector<std::function<void()>> due;
    {
        // The lock covers just the swap. Actions run without it, so other threads can post
        // meanwhile and an action that itself posts cannot deadlock. What arrives during the run
        // waits for the next call.
        const std::lock_guard lock(mutex_);
        due.swap(posted_);
    }
    for (const auto& action : due) ui::RunGuarded(action);
}

}  // namespace testsupport

// A program linked with this toolkit has no options of the toolkit's own.
std::string ui::ToolkitOptionsHelp() {
    return {};
}
