// The Qt widgets the controls are drawn with where Qt's own need a little more: a flat speed
// button with a two-state glyph, a label that can be clicked, a drop-down list whose rows have
// the windows' height, and the window of every form (centred on its first show, Escape
// ignored, its show and close told to the form).
#pragma once

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QToolButton>
#include <functional>
#include <string>

#include "platform/qt/Glyphs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace platform::qt {

// UTF-8 std::string <-> QString.
inline QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string FromQt(const QString& text) {
    return text.toStdString();
}

// A flat button, raised only under the mouse, with its picture (when it has one) left of its
// caption. It takes the focus by Tab and shows it; Space or Enter presses it, and the arrow keys
// move the focus to the window's speed button before or after it.
class SpeedButton : public QToolButton {
  public:
    SpeedButton(const QString& objectName, const QString& caption, QWidget* parent = nullptr);
    SpeedButton(const QString& objectName, const QString& caption, Glyph glyph,
                QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A label that reports a click of the left mouse button, and of Space or Enter once Tab has
// given it the focus (which it shows).
class LinkLabel : public QLabel {
    Q_OBJECT
  public:
    explicit LinkLabel(const QString& objectName, const QString& text, QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// How many items a drop-down list shows at once; it scrolls through the others.
inline constexpr int kDropDownRows = 8;
// A drop-down list that cannot be typed into, its items drawn as plain text itemHeight pixels
// high, kDropDownRows of them at a time. The items get their height when the list first drops
// down: Qt builds a list's view the moment it is given a delegate, and a window that is never
// opened need not pay for that.
// Closed, it is at least as wide as its design asks (SetLeastWidth) and wide enough to show its
// longest item whole (FitWidth: measuring loads the font, so a window does it on its first show
// and again when items come later).
class DropDown : public QComboBox {
  public:
    DropDown(int itemHeight, QWidget* parent);
    void showPopup() override;
    void SetLeastWidth(int width);
    void FitWidth();

  private:
    int itemHeight_;
    int leastWidth_ = 0;
    bool itemsSized_ = false;
};

// The window of a form: a QDialog, or a plain top-level QWidget for the main window. Closing
// (by Close or the frame's close box) hides it. Escape does what the close box does where
// escapeCloses (a dialog with a close box), and nothing elsewhere. firstShow runs before the
// first show is handled, then the window is centred on the screen and the form told.
template <typename Base>
class FormWindow : public Base {
  public:
    FormWindow(ui::FormEvents& events, std::function<void()> firstShow, bool escapeCloses)
        : events_(events), firstShow_(std::move(firstShow)), escapeCloses_(escapeCloses) {}

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ui::FormEvents& events_;
    std::function<void()> firstShow_;
    bool escapeCloses_;
    bool shown_ = false;
};

// Centres a top-level window on the screen it is on.
void CentreOnScreen(QWidget* window);

// The colour a ui::Colour stands for; a system colour is looked up in palette.
QColor ColourOf(ui::Colour value, const QPalette& palette);
// Sets the text colour of a label (or any widget) from a colour value.
void SetTextColour(QWidget* widget, ui::Colour value);

}  // namespace platform::qt
