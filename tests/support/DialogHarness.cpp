#include "tests/support/DialogHarness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "app/Forms.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/qt/Guard.h"
#include "sim/InProcessLine.h"
#include "tests/support/LinkState.h"

namespace harness {

QObject* FindObject(QObject* window, const char* name) {
    if (!window) throw std::runtime_error(std::string("no window to look for ") + name);
    QObject* object = window->findChild<QObject*>(QString::fromUtf8(name));
    if (!object) {
        ADD_FAILURE() << "no control named " << name << " in "
                      << window->objectName().toStdString();
        throw std::runtime_error(std::string("no control named ") + name);
    }
    return object;
}

void Click(QWidget* control) {
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

void Type(QWidget* edit, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        line->selectAll();
    else
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Delete);
        return;
    }
    QTest::keyClicks(edit, text);
}

std::vector<std::string> TabOrder(QWidget* window) {
    std::vector<std::string> names;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        const QString name = w->objectName();
        if ((w->focusPolicy() & Qt::TabFocus) && !name.isEmpty() && !name.startsWith("qt_"))
            names.push_back(name.toStdString());
    }
    return names;
}

void ProcessEvents() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

DroppedList DropDown(QComboBox* list) {
    list->showPopup();
    ProcessEvents();
    QAbstractItemView* view = list->view();
    const QRect inView = view->viewport()->rect();
    DroppedList seen;
    for (int row = 0; row < list->count(); ++row) {
        const QRect item = view->visualRect(list->model()->index(row, list->modelColumn()));
        if (!inView.contains(item)) continue;
        ++seen.rowsShown;
        seen.rowHeight = item.height();
    }
    seen.scrolls = view->verticalScrollBar()->maximum() > 0;
    list->hidePopup();
    ProcessEvents();
    return seen;
}

std::vector<std::string> PressTab(int count) {
    std::vector<std::string> visited;
    for (int i = 0; i < count; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            ADD_FAILURE() << "nothing has the focus";
            break;
        }
        QTest::keyClick(focus, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        visited.push_back(now ? now->objectName().toStdString() : "");
    }
    return visited;
}

void WithModal(const std::function<void()>& open,
               const std::function<void(QWidget* dialog)>& inside) {
    // Both timers live in this call only: a check must never fire in a later modal loop.
    QTimer start;
    QTimer check;
    start.setSingleShot(true);
    check.setSingleShot(true);
    QPointer<QWidget> dialog;
    bool ran = false;
    QObject::connect(&start, &QTimer::timeout, [&] {
        dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        ran = true;
        inside(dialog);
        check.start(0);
    });
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (dialog && dialog->isVisible()) {
            ADD_FAILURE() << dialog->objectName().toStdString() << " stayed open";
            dialog->close();
        }
    });
    start.start(0);
    open();
    if (!ran) ADD_FAILURE() << "no modal dialog came up";
}

namespace {
void ResetLink() {
    testsupport::ResetLinkState();
    platform::formatSettings() = platform::FormatSettings{};
}
}  // namespace

DialogTest::DialogTest() {
    platform::qt::SetApplicationTitle("HT-52-7x");
    ResetLink();
    sim::InstallInProcessLine(display);
    setenv("HT527X_COM1", "sim", 1);
    app::DestroyForms();
    app::CreateForms();
}

std::vector<std::string> DialogTest::BoxTexts() const {
    std::vector<std::string> texts;
    for (const platform::MessageBoxCall& box : boxes.Boxes()) texts.push_back(box.text);
    return texts;
}

void DialogTest::NoSerialPort() {
    setenv("HT527X_COM1", "/nonexistent/ht527x-no-port", 1);
}

void DialogTest::ElapseTimer(QTimer* timer) {
    if (!timer->isActive()) {
        ADD_FAILURE() << timer->objectName().toStdString() << " is not armed";
        return;
    }
    clock.AdvanceUs(std::int64_t{timer->interval()} * 1000);
    QMetaMethod::fromSignal(&QTimer::timeout).invoke(timer, Qt::DirectConnection);
}

DialogTest::~DialogTest() {
    app::DestroyForms();
    ResetLink();
    unsetenv("HT527X_COM1");
    sim::RemoveInProcessLine();
}

}  // namespace harness
