#include "platform/qt/Widgets.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include "platform/qt/Guard.h"

namespace platform::qt {

SpeedButton::SpeedButton(const QString& objectName, const QString& caption, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(objectName);
    setText(caption);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::NoFocus);  // speed buttons never take the focus
}

SpeedButton::SpeedButton(const QString& objectName, const QString& caption, Glyph glyph,
                         QWidget* parent)
    : SpeedButton(objectName, caption, parent) {
    setIcon(GlyphIcon(glyph));
    setIconSize(QSize(kGlyphSize, kGlyphSize));
}

LinkLabel::LinkLabel(const QString& objectName, const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    setObjectName(objectName);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

Form::Form(const QString& objectName, QWidget* parent) : QDialog(parent) {
    setObjectName(objectName);
}

void Form::ShowModal() {
    exec();
}

void Form::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreOnFirstShow();
    RunGuarded([this] { FormShow(); });
}

void Form::closeEvent(QCloseEvent* event) {
    RunGuarded([this] { FormClose(); });
    QDialog::closeEvent(event);
}

void Form::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form::CentreOnFirstShow() {
    if (centred_) return;
    centred_ = true;
    CentreOnScreen(this);
}

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QColor ColourOf(std::uint32_t value, const QPalette& palette) {
    if ((value & kSystemColourMarker) != 0) {
        switch (value & 0xFFu) {
            case 5:  // window background
                return palette.color(QPalette::Base);
            case 15:  // button face
                return palette.color(QPalette::Button);
            case 18:  // button text
                return palette.color(QPalette::ButtonText);
            default:  // 8, window text, and every other index
                return palette.color(QPalette::WindowText);
        }
    }
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

void SetTextColour(QWidget* widget, std::uint32_t value) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ColourOf(value, QGuiApplication::palette()));
    widget->setPalette(palette);
}

}  // namespace platform::qt
