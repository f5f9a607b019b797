// The harness's hands on Qt: mouse and key events through QTest on the widgets behind the
// controls, the focus chain, a list dropped down, the modal window, a timer's tick.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/Forms.h"
#include "platform/qt/Native.h"
#include "tests/support/DialogHarness.h"

namespace harness {

namespace {

// Methods reach the widget through NativeOf and use the cast result unchecked, so a control must
// be backed by the widget class its method expects. Clicks and keys go through Qt's event
// handling; Select, DropDown, Tick and Activate call Qt directly.
class QtDriver final : public Driver {
  public:
    void Click(ui::Control& control) override {
        QWidget* widget = platform::qt::NativeOf(control);
        QPoint where = widget->rect().center();
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            // On the box itself: the rest of a wide check box is no part of it.
            QStyleOptionButton option;
            // Gives the style the box's size, state and font metrics; without them it would place
            // the indicator in an empty rectangle.
            option.initFrom(box);
            where =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
        }
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, where);
    }

    // Replaces the old content: everything is selected first, so the first key typed overwrites
    // it. Empty text has no key to do that, hence the Delete.
    void Type(ui::Control& edit, const std::string& text) override {
        QWidget* widget = platform::qt::NativeOf(edit);
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            line->selectAll();
        else
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        if (text.empty()) {
            QTest::keyClick(widget, Qt::Key_Delete);
            return;
        }
        QTest::keyClicks(widget, QString::fromStdString(text));
    }

    // Sets the index in code, so Qt reports a changed index but not the activated signal of a
    // user's pick; choosing the current index again reports nothing.
    void Select(ui::ComboBox& list, int index) override {
        qobject_cast<QComboBox*>(platform::qt::NativeOf(list))->setCurrentIndex(index);
    }

    // The index counts top-level items and must exist. Scrolling comes first because the item's
    // rectangle is relative to the viewport, and an item out of view would put the click outside
    // it.
    void ClickNode(ui::TreeView& tree, int index) override {
        auto* widget = qobject_cast<QTreeWidget*>(platform::qt::NativeOf(tree));
        QTreeWidgetItem* node = widget->topLevelItem(index);
        widget->scrollToItem(node);
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier,
                          widget->visualItemRect(node).center());
    }

    std::vector<std::string> TabOrder(const ui::Form& form) override {
        QWidget* window = platform::qt::NativeOf(form);
        std::vector<std::string> names;
        // The focus chain is a ring, so the walk ends on coming back to the window.
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            const QString name = w->objectName();
            // Tests the Tab bit, so a strong focus policy passes and a click-only one does not.
            // Names starting with "qt_" are Qt's own inner parts. Disabled or hidden widgets are
            // still listed.
            if ((w->focusPolicy() & Qt::TabFocus) && !name.isEmpty() && !name.startsWith("qt_"))
                names.push_back(name.toStdString());
        }
        return names;
    }

    std::string PressTab() override {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            ADD_FAILURE() << "nothing has the focus";
            return "";
        }
        QTest::keyClick(focus, Qt::Key_Tab);
        // The key is handled before keyClick returns, so the focus has already moved.
        QWidget* now = QApplication::focusWidget();
        return now ? now->objectName().toStdString() : "";
    }

    std::string PressKey(Key key) override {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            ADD_FAILURE() << "nothing has the focus";
            return "";
        }
        // Indexed by the value of Key, so the entries must keep the order of its enumerators, and
        // a new key needs an entry here.
        static constexpr Qt::Key kKeys[] = {Qt::Key_Tab,    Qt::Key_Return, Qt::Key_Space,
                                            Qt::Key_Escape, Qt::Key_Up,     Qt::Key_Down,
                                            Qt::Key_Left,   Qt::Key_Right};
        QTest::keyClick(focus, kKeys[static_cast<int>(key)]);
        return Focused();
    }

    std::string Focused() override {
        QWidget* now = QApplication::focusWidget();
        return now ? now->objectName().toStdString() : "";
    }

    DroppedList DropDown(ui::ComboBox& control) override {
        auto* list = qobject_cast<QComboBox*>(platform::qt::NativeOf(control));
        list->showPopup();
        // Lets the popup be laid out before its rows are measured.
        ProcessEvents();
        QAbstractItemView* view = list->view();
        const QRect inView = view->viewport()->rect();
        DroppedList seen;
        for (int row = 0; row < list->count(); ++row) {
            const QRect item = view->visualRect(list->model()->index(row, list->modelColumn()));
            // Counts rows that fit entirely. In a viewport 100 high with rows of 18, rows 0 to 4
            // end at 90 and count; row 5 would reach 108 and does not.
            if (!inView.contains(item)) continue;
            ++seen.rowsShown;
            seen.rowHeight = item.height();
        }
        seen.scrolls = view->verticalScrollBar()->maximum() > 0;
        list->hidePopup();
        ProcessEvents();
        return seen;
    }

    // Null also when the modal window is not one of the application's forms, such as a message
    // box.
    ui::Form* ActiveModal() override {
        QWidget* modal = QApplication::activeModalWidget();
        for (ui::Form* form : app::Forms())
            if (modal && platform::qt::NativeOf(*form) == modal) return form;
        return nullptr;
    }

    // Fires the timeout signal through the meta-object, whether or not the timer is running, and
    // directly connected handlers finish before this returns.
    void Tick(ui::Timer& timer) override {
        QMetaMethod::fromSignal(&QTimer::timeout)
            .invoke(platform::qt::NativeOf(timer), Qt::DirectConnection);
    }

    // Qt gives keyboard focus within the active window, so PressTab and PressKey may find no focus
    // widget without this.
    void Activate(ui::Form& form) override {
        QApplication::setActiveWindow(platform::qt::NativeOf(form));
    }
};

}  // namespace

Driver& TheDriver() {
    static QtDriver driver;
    return driver;
}

}  // namespace harness
