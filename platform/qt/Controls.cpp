/*
 * Puts Qt widgets behind the toolkit's own control interfaces, so that callers can work with
 * ui::Control and ui::Timer alone. MakeControl picks a wrapper class by node.kind; the wrapper's
 * constructor creates the widget on the given parent, applies the node's settings and, where the
 * control reports something, connects the Qt signal to OnClick or OnChange. The caller owns the
 * wrapper, but the Qt parent owns the widget, so the two must be torn down together.
 * NativeObjectOf and the NativeOf functions lead back from a wrapper to its Qt object.
 */
#include "platform/qt/Controls.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <stdexcept>

#include "platform/qt/Native.h"
#include "platform/qt/Widgets.h"

namespace platform::qt {

namespace {

// The Qt side every control shares: the widget, enabled state, focus, tooltip and place.
template <typename Interface, typename Widget>
class QtControl : public Interface, public NativeComponent {
  public:
    QtControl(const ui::Node& node, Widget* widget) : Interface(node.name), widget_(widget) {
        widget_->setObjectName(ToQt(node.name));
        if (!node.hint.empty()) widget_->setToolTip(ToQt(node.hint));
    }

    QObject* Object() const override { return widget_; }

    bool Enabled() const override { return widget_->isEnabled(); }
    void SetEnabled(bool enabled) override { widget_->setEnabled(enabled); }
    // False as long as the window or a group box around the control is hidden, even if the control
    // itself was not.
    bool Visible() const override { return widget_->isVisible(); }
    void SetFocus() override { widget_->setFocus(Qt::OtherFocusReason); }
    std::string Hint() const override { return FromQt(widget_->toolTip()); }
    void SetHint(const std::string& hint) override { widget_->setToolTip(ToQt(hint)); }
    ui::Rect Bounds() const override {
        // A window not shown yet is laid out now, from the outside in, down to this control.
        std::vector<QWidget*> outer;
        // Collects the parents up to and including the window, outermost first: for a control in a
        // group box, the window and then the box.
        for (QWidget* w = widget_->parentWidget(); w;
             w = w->isWindow() ? nullptr : w->parentWidget())
            outer.insert(outer.begin(), w);
        // The order matters: activating an outer layout sets the size of the inner widget, which
        // that widget's own layout then divides up.
        for (QWidget* w : outer)
            if (w->layout()) w->layout()->activate();
        // Relative to the parent widget, so a control in a group box is measured from the box's
        // corner, not the window's.
        const QRect g = widget_->geometry();
        return {g.x(), g.y(), g.width(), g.height()};
    }

  protected:
    // Not owned: the Qt parent deletes it. The signal handlers capture the wrapper's this but are
    // tied to the widget's lifetime, so the wrapper must outlive the widget or the widget's
    // signals must be blocked first.
    Widget* widget_;
};

class QtLabel final : public QtControl<ui::Label, QLabel> {
  public:
    QtLabel(const ui::Node& node, QWidget* parent)
        : QtControl(node, node.link ? new LinkLabel(ToQt(node.name), ToQt(node.text), parent)
                                    : new QLabel(ToQt(node.text), parent)) {
        if (node.link) {
            widget_->setCursor(Qt::PointingHandCursor);
            // The cast holds because the same node.link chose a LinkLabel in the initialiser
            // above. A plain label gets no connection, so its OnClick is not fired from here.
            QObject::connect(static_cast<LinkLabel*>(widget_), &LinkLabel::clicked, widget_,
                             [this] { OnClick.Fire(); });
        }
        switch (node.align) {
            case ui::Align::Centre:
                widget_->setAlignment(Qt::AlignCenter);
                break;
            case ui::Align::Right:
                widget_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                break;
            // Nothing to set: a QLabel starts out left-aligned and vertically centred.
            case ui::Align::Left:
                break;
        }
    }
    std::string Text() const override { return FromQt(widget_->text()); }
    void SetText(const std::string& text) override { widget_->setText(ToQt(text)); }
    ui::Colour FontColour() const override { return colour_; }
    void SetFontColour(ui::Colour colour) override {
        colour_ = colour;
        SetTextColour(widget_, colour);
    }

  private:
    // The colour last asked for, kept here because FontColour answers from it and not from the
    // widget. Until SetFontColour is called the widget keeps the colour it was created with.
    ui::Colour colour_ = ui::kSystemWindowText;
};

class QtEdit final : public QtControl<ui::Edit, QLineEdit> {
  public:
    QtEdit(const ui::Node& node, QWidget* parent)
        : QtControl(node, new QLineEdit(ToQt(node.text), parent)) {
        widget_->setMaxLength(32767);  // the largest Qt allows: no limit an operator can reach
    }
    std::string Text() const override { return FromQt(widget_->text()); }
    void SetText(const std::string& text) override { widget_->setText(ToQt(text)); }
};

class QtComboBox final : public QtControl<ui::ComboBox, DropDown> {
  public:
    QtComboBox(const ui::Node& node, QWidget* parent)
        : QtControl(node, new DropDown(node.itemHeight, parent)) {
        AddItems(node.items);
        // Reports a choice made in the list. AddItems and SetItemIndex block the widget's signals,
        // so a handler may call them without being called again itself.
        QObject::connect(widget_, &QComboBox::currentIndexChanged, widget_,
                         [this](int index) { OnChange.Fire(index); });
    }
    int Count() const override { return widget_->count(); }
    std::string ItemText(int index) const override { return FromQt(widget_->itemText(index)); }
    void AddItems(std::span<const std::string> items) override {
        if (items.empty()) return;
        // Read before the insertion, since afterwards the count no longer tells. A list that
        // already had items keeps its selection, or its lack of one.
        const bool hadNone = widget_->count() == 0;
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(items.size()));
        for (const std::string& item : items) texts.append(ToQt(item));
        // Without this, filling an empty list would fire OnChange twice: with 0 when Qt selects
        // the first item, then with -1 when that is undone.
        const QSignalBlocker quiet(widget_);
        widget_->addItems(
            texts);  // in one insertion: a long list costs one update, not one per item
        // Qt selects the first item added to an empty list; these lists start with no selection.
        if (hadNone) widget_->setCurrentIndex(-1);
        // Items that come once the window is up widen the list at once; before, its first show
        // does.
        if (widget_->window()->isVisible()) widget_->FitWidth();
    }
    int ItemIndex() const override { return widget_->currentIndex(); }
    void SetItemIndex(int index) override {
        const QSignalBlocker quiet(widget_);
        // An index outside the list clears the selection: with three items, 2 selects the last
        // one, while 3 and -1 both leave none selected.
        widget_->setCurrentIndex(index >= 0 && index < widget_->count() ? index : -1);
    }
    std::string ItemHint(int index) const override {
        return FromQt(widget_->itemData(index, Qt::ToolTipRole).toString());
    }
    // The hint is stored with the item under Qt's tooltip role, so the open list shows it for that
    // row. It is separate from the control's own Hint.
    void SetItemHint(int index, const std::string& hint) override {
        widget_->setItemData(index, ToQt(hint), Qt::ToolTipRole);
    }
};

class QtCheckBox final : public QtControl<ui::CheckBox, QCheckBox> {
  public:
    QtCheckBox(const ui::Node& node, QWidget* parent)
        : QtControl(node, new QCheckBox(ToQt(node.text), parent)) {}
    std::string Caption() const override { return FromQt(widget_->text()); }
    bool Checked() const override { return widget_->isChecked(); }
    void SetChecked(bool checked) override {
        // A change made by the program emits no toggled signal; the box is still redrawn.
        const QSignalBlocker quiet(widget_);
        widget_->setChecked(checked);
    }
};

using FlatButton = platform::qt::SpeedButton;

class QtSpeedButton final : public QtControl<ui::SpeedButton, FlatButton> {
  public:
    // The glyph decides which constructor is used; name and text are passed either way, so Caption
    // can answer for a button that shows a glyph.
    QtSpeedButton(const ui::Node& node, QWidget* parent)
        : QtControl(node,
                    node.glyph == ui::Glyph::None
                        ? new FlatButton(ToQt(node.name), ToQt(node.text), parent)
                        : new FlatButton(ToQt(node.name), ToQt(node.text), node.glyph, parent)) {
        QObject::connect(widget_, &QToolButton::clicked, widget_, [this] { OnClick.Fire(); });
    }
    std::string Caption() const override { return FromQt(widget_->text()); }
    bool HasGlyph() const override { return !widget_->icon().isNull(); }
};

class QtGroupBox final : public QtControl<ui::GroupBox, QGroupBox> {
  public:
    QtGroupBox(const ui::Node& node, QWidget* parent)
        : QtControl(node, new QGroupBox(ToQt(node.text), parent)) {}
    std::string Caption() const override { return FromQt(widget_->title()); }
};

// A time edit that Tab leaves for the next field, as a picker does, instead of visiting the
// hour, minute and second in turn (the arrow keys move between them).
class FieldTimeEdit final : public QTimeEdit {
  public:
    using QTimeEdit::QTimeEdit;

  protected:
    // Calls QWidget's version directly, because the one in QDateTimeEdit would step to the next
    // section first.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

class QtTimePicker final : public QtControl<ui::TimePicker, QTimeEdit> {
  public:
    QtTimePicker(const ui::Node& node, QWidget* parent)
        : QtControl(node, new FieldTimeEdit(parent)) {
        // The format also decides which sections the operator can edit and what Text returns.
        widget_->setDisplayFormat(ToQt(node.format));
    }
    platform::TimeOfDay Time() const override {
        const QTime t = widget_->time();
        return {t.hour(), t.minute(), t.second(), t.msec()};
    }
    void SetTime(const platform::TimeOfDay& t) override {
        // Qt ignores a time that is not valid, such as hour 24, and the field keeps what it had.
        widget_->setTime(QTime(t.hour, t.minute, t.second, t.millisecond));
    }
    std::string Text() const override { return FromQt(widget_->text()); }
};

class QtMonthCalendar final : public QtControl<ui::MonthCalendar, QCalendarWidget> {
  public:
    QtMonthCalendar(const ui::Node& node, QWidget* parent)
        : QtControl(node, new QCalendarWidget(parent)) {
        // The range also limits SetSelected: Qt moves a date before first or after last to the
        // nearer end.
        widget_->setDateRange(QDate(node.first.year, node.first.month, node.first.day),
                              QDate(node.last.year, node.last.month, node.last.day));
        widget_->setSelectionMode(QCalendarWidget::SingleSelection);
        // No week numbers; month and day names and the first day of the week are the system's.
        widget_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    }
    platform::Date Selected() const override {
        const QDate d = widget_->selectedDate();
        return {d.year(), d.month(), d.day()};
    }
    void SetSelected(const platform::Date& d) override {
        widget_->setSelectedDate(QDate(d.year, d.month, d.day));
    }
};

class QtTreeView final : public QtControl<ui::TreeView, QTreeWidget> {
  public:
    QtTreeView(const ui::Node& node, QWidget* parent) : QtControl(node, new QTreeWidget(parent)) {
        widget_->setHeaderHidden(true);
        widget_->setIndentation(19);
        widget_->setSelectionMode(QAbstractItemView::SingleSelection);
        std::size_t longest = 0;
        for (const std::string& text : node.items) {
            // The item adds itself to the tree, which then owns it. Items go in at top level in
            // the order of node.items, so an index means the same in both.
            new QTreeWidgetItem(widget_, {ToQt(text)});
            longest = std::max(longest, text.size());
        }
        // Every node in view at once, none cut off. Measuring text costs a start-up dearly, so
        // only the nodes with the most characters are measured.
        int widest = 0;
        for (const std::string& text : node.items)
            if (text.size() == longest)
                widest = std::max(widest, widget_->fontMetrics().horizontalAdvance(ToQt(text)));
        const int rows = static_cast<int>(node.items.size());
        // With rows 20 high, five nodes and a frame of 1 this gives 20 * 5 + 2 + 4 = 106. Without
        // nodes the row hint is multiplied by 0, leaving the frame and the margin.
        widget_->setFixedHeight(widget_->sizeHintForRow(0) * rows + 2 * widget_->frameWidth() + 4);
        // A widest text of 100 with a frame of 1 gives 100 + 2 * 19 + 2 + 8 = 148.
        widget_->setFixedWidth(widest + 2 * widget_->indentation() + 2 * widget_->frameWidth() + 8);
        QObject::connect(widget_, &QTreeWidget::itemSelectionChanged, widget_, [this] {
            const QList<QTreeWidgetItem*> selected = widget_->selectedItems();
            // A selection that became empty is not reported, so OnChange is given the index of an
            // existing node.
            if (!selected.isEmpty()) OnChange.Fire(widget_->indexOfTopLevelItem(selected.front()));
        });
    }
    int Count() const override { return widget_->topLevelItemCount(); }
    std::string NodeText(int index) const override {
        const QTreeWidgetItem* item = widget_->topLevelItem(index);
        return item ? FromQt(item->text(0)) : std::string();
    }
    int Selected() const override {
        // Asks for the selection, not the current item: clearSelection leaves the current item in
        // place, and that would be mistaken for a selected node.
        const QList<QTreeWidgetItem*> selected = widget_->selectedItems();
        return selected.isEmpty() ? -1 : widget_->indexOfTopLevelItem(selected.front());
    }
    void Select(int index) override {
        // Keeps OnChange quiet for a selection the program makes. The selection model is an object
        // of its own, so the view still follows.
        const QSignalBlocker quiet(widget_);
        // topLevelItem returns null for an index outside the tree, so Select(-1) is the way to
        // clear the selection.
        if (QTreeWidgetItem* item = widget_->topLevelItem(index))
            widget_->setCurrentItem(item);
        else
            widget_->clearSelection();
    }
};

class QtMemo final : public QtControl<ui::Memo, QPlainTextEdit> {
  public:
    QtMemo(const ui::Node& node, QWidget* parent) : QtControl(node, new QPlainTextEdit(parent)) {
        widget_->setPlainText(ToQt(node.text));
        if (node.flat) {
            widget_->setFrameShape(QFrame::NoFrame);
            QPalette face = widget_->palette();
            // Base is what the text area is painted with; taking the button colour makes the memo
            // look like part of the window around it.
            face.setColor(QPalette::Base, face.color(QPalette::Button));
            widget_->setPalette(face);
        }
        // Three lines with a spacing of 16 give 3 * 16 + 12 = 60. As wrapping and both scroll bars
        // are off, node.lines has to cover the text for it to be seen whole.
        widget_->setFixedHeight(widget_->fontMetrics().lineSpacing() * node.lines + 12);
        widget_->setLineWrapMode(QPlainTextEdit::NoWrap);
        widget_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        widget_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        widget_->setTabChangesFocus(true);  // Tab leaves the note, as it leaves any field
    }
    std::string Text() const override { return FromQt(widget_->toPlainText()); }
    void SetText(const std::string& text) override { widget_->setPlainText(ToQt(text)); }
};

// The QTimer is a child of the window and is deleted with it, so this wrapper has nothing to free.
// As with the controls, it must not be used after that.
class QtTimer final : public ui::Timer, public NativeComponent {
  public:
    QtTimer(const ui::TimerDesign& design, QWidget* window)
        : Timer(design.name), timer_(new QTimer(window)) {
        timer_->setObjectName(ToQt(design.name));
        timer_->setInterval(design.interval);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { OnTimer.Fire(); });
        if (design.enabled) timer_->start();
    }
    QObject* Object() const override { return timer_; }
    int Interval() const override { return timer_->interval(); }
    // On a running timer Qt begins the wait anew with the new interval; a stopped one stays
    // stopped.
    void SetInterval(int ms) override { timer_->setInterval(ms); }
    bool Enabled() const override { return timer_->isActive(); }
    // Calling this while the timer runs starts the interval over, so repeated calls put the next
    // OnTimer off.
    void Start() override { timer_->start(); }
    void Stop() override { timer_->stop(); }

  private:
    QTimer* timer_;
};

}  // namespace

std::unique_ptr<ui::Control> MakeControl(const ui::Node& node, QWidget* parent) {
    switch (node.kind) {
        case ui::Kind::Label:
            return std::make_unique<QtLabel>(node, parent);
        case ui::Kind::Edit:
            return std::make_unique<QtEdit>(node, parent);
        case ui::Kind::ComboBox:
            return std::make_unique<QtComboBox>(node, parent);
        case ui::Kind::CheckBox:
            return std::make_unique<QtCheckBox>(node, parent);
        case ui::Kind::SpeedButton:
            return std::make_unique<QtSpeedButton>(node, parent);
        case ui::Kind::GroupBox:
            return std::make_unique<QtGroupBox>(node, parent);
        case ui::Kind::TimePicker:
            return std::make_unique<QtTimePicker>(node, parent);
        case ui::Kind::MonthCalendar:
            return std::make_unique<QtMonthCalendar>(node, parent);
        case ui::Kind::TreeView:
            return std::make_unique<QtTreeView>(node, parent);
        case ui::Kind::Memo:
            return std::make_unique<QtMemo>(node, parent);
        // Layout kinds such as Grid, Row, Column and Stretch have no widget and end here. The form
        // builder must handle them before it asks for a control.
        default:
            throw std::logic_error("no control of kind " +
                                   std::to_string(static_cast<int>(node.kind)));
    }
}

std::unique_ptr<ui::Timer> MakeTimer(const ui::TimerDesign& design, QWidget* window) {
    return std::make_unique<QtTimer>(design, window);
}

QObject* NativeObjectOf(const ui::Component& component) {
    // A cast sideways: ui::Component and NativeComponent are unrelated bases that meet in the
    // wrapper classes. A component made by something else gives null.
    const auto* native = dynamic_cast<const NativeComponent*>(&component);
    return native ? native->Object() : nullptr;
}

QWidget* NativeOf(const ui::Control& control) {
    // qobject_cast passes null on, so the result is null both for a foreign component and for an
    // object that is no widget.
    return qobject_cast<QWidget*>(NativeObjectOf(control));
}

QTimer* NativeOf(const ui::Timer& timer) {
    return qobject_cast<QTimer*>(NativeObjectOf(timer));
}

}  // namespace platform::qt
