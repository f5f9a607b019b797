// The kinds of window and control the dialogs are built from, where Qt's own need a little
// more: a flat speed button with a two-state glyph, a label that can be clicked, and the base
// of every dialog (shown modally or not, hidden on closing, handlers run guarded).
#pragma once

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QToolButton>
#include <cstdint>
#include <string>

#include "platform/qt/Glyphs.h"

namespace platform::qt {

// UTF-8 std::string <-> QString.
inline QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string FromQt(const QString& text) {
    return text.toStdString();
}

// A flat button, raised only under the mouse, with its picture (when it has one) left of its
// caption.
class SpeedButton : public QToolButton {
  public:
    SpeedButton(const QString& objectName, const QString& caption, QWidget* parent = nullptr);
    SpeedButton(const QString& objectName, const QString& caption, Glyph glyph,
                QWidget* parent = nullptr);
};

// A label that reports a click of the left mouse button.
class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    explicit LinkLabel(const QString& objectName, const QString& text, QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The base of every dialog. Created once and hidden; closing (by a button or the frame's
// close box) only hides it. FormShow and FormClose run guarded on every show and close;
// Escape does not close it.
class Form : public QDialog {
  public:
    explicit Form(const QString& objectName, QWidget* parent = nullptr);

    // Shows the dialog modally and returns when it is closed.
    void ShowModal();

  protected:
    virtual void FormShow() {}
    virtual void FormClose() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Centres the window on the desktop the first time it is shown.
    void CentreOnFirstShow();

  private:
    bool centred_ = false;
};

// Centres a top-level window on the screen it is on.
void CentreOnScreen(QWidget* window);

// Colour values as the windows hold them: red in bits 0..7, green 8..15, blue 16..23, and in
// bits 24..31 a marker that makes the low byte the index of a system colour.
inline constexpr std::uint32_t kSystemColourMarker = 0xFF000000u;
inline constexpr std::uint32_t kSystemWindowText = kSystemColourMarker | 8u;
// The colour a value stands for; a system colour is looked up in palette.
QColor ColourOf(std::uint32_t value, const QPalette& palette);
// Sets the text colour of a label (or any widget) from a colour value.
void SetTextColour(QWidget* widget, std::uint32_t value);

}  // namespace platform::qt
