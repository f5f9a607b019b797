/*
 * Connects the platform's message box and sleep hooks to Qt: installing registers a function and a
 * cursor observer, and removing clears both.
 */
#include "platform/qt/QtPlatform.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/qt/WindowTitle.h"

namespace platform::qt {

MsgResult ShowQtMessageBox(const MessageBoxCall& call) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (call.icon) {
        case MsgIcon::Error:
            icon = QMessageBox::Critical;
            break;
        case MsgIcon::Information:
            icon = QMessageBox::Information;
            break;
        case MsgIcon::Question:
            icon = QMessageBox::Question;
            break;
        case MsgIcon::None:
            break;
    }
    const bool withCancel = call.buttons == MsgButtons::OkCancel;
    QMessageBox box(icon, QString::fromStdString(call.caption), QString::fromStdString(call.text),
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    // Escape or closing the frame acts as this button, so exec reports it like a click.
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    KeepBlankTitle(&box);  // an empty caption is a blank title, not the program's name
    return box.exec() == QMessageBox::Cancel ? MsgResult::Cancel : MsgResult::Ok;
}

void WaitCursor::SleepBegins(std::uint32_t) {
    // A sleep may come when no QApplication exists, and a cursor can be set only with one; the
    // cast also gives null for a null instance.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Qt stacks override cursors, so each one set here needs its restore in SleepEnds.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void WaitCursor::SleepEnds() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::restoreOverrideCursor();
    }
}

namespace {
WaitCursor& TheWaitCursor() {
    // The static object lives until the program ends, so the pointer given to SetSleepObserver
    // stays valid while installed.
    static WaitCursor cursor;
    return cursor;
}
}  // namespace

void InstallQtPlatform() {
    SetMessageBoxBody(ShowQtMessageBox);
    SetSleepObserver(&TheWaitCursor());
}

void RemoveQtPlatform() {
    SetMessageBoxBody({});
    SetSleepObserver(nullptr);
}

}  // namespace platform::qt
