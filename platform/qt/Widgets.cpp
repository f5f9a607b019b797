/*
 * Adapts Qt's widgets to what the forms need in drawing, keys and sizing. Speed buttons and link
 * labels let the Qt base class paint first, then lay a focus frame over the result while they hold
 * the focus. Drop-down lists put off their row height until the first popup, and FormWindow keeps
 * a flag so that setup and centring happen on the first show alone. SetTextColour goes through
 * ColourOf, which turns a packed value into a Qt colour.
 */
#include "platform/qt/Widgets.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace platform::qt {

SpeedButton::SpeedButton(const QString& objectName, const QString& caption, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(objectName);
    setText(caption);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Tab only: a click must not take the focus away from the field being typed in.
    setFocusPolicy(Qt::TabFocus);
}

namespace {

// Draws the dotted focus frame inside widget, as a focused button or link shows it.
void DrawFocus(QWidget* widget) {
    QStylePainter painter(widget);
    QStyleOptionFocusRect option;
    option.initFrom(widget);
    option.rect = widget->rect().adjusted(2, 2, -2, -2);
    option.backgroundColor = widget->palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

// The next (or previous) speed button of the window, in the order Tab visits them, round to
// the first (or last).
QWidget* NeighbourButton(QWidget* from, bool forward) {
    // The focus chain is a ring that holds the window's other widgets too, so the walk skips those
    // and hidden or disabled buttons. Coming back to the start yields nullptr, and the focus stays
    // put.
    QWidget* w = from;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from) return nullptr;
        if (w->window() == from->window() && dynamic_cast<SpeedButton*>(w) && w->isVisible() &&
            w->isEnabled())
            return w;
    }
}

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

void SpeedButton::keyPressEvent(QKeyEvent* event) {
    // Numeric keypad keys carry KeypadModifier, so it is masked out to let keypad Enter and arrows
    // work here. With Shift, Ctrl or Alt held, the key goes to QToolButton.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QToolButton::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            click();
            return;
        case Qt::Key_Up:
        case Qt::Key_Left:
        case Qt::Key_Down:
        case Qt::Key_Right:
            // Down and Right go forward, Up and Left back. The key ends here even without a
            // neighbour, so QToolButton does not apply its own arrow handling.
            if (QWidget* next = NeighbourButton(
                    this, event->key() == Qt::Key_Down || event->key() == Qt::Key_Right))
                next->setFocus(Qt::TabFocusReason);
            return;
        default:
            QToolButton::keyPressEvent(event);
    }
}

void SpeedButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (hasFocus()) DrawFocus(this);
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
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event) || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (hasFocus()) DrawFocus(this);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Qt sends the release to the widget that got the press, even if the pointer has left it
    // since, so the rect test lets the operator cancel by dragging off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

namespace {
// Every item of a list the same height, whatever the font asks for.
class FixedHeightItems : public QStyledItemDelegate {
  public:
    FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
    }

  private:
    int height_;
};
}  // namespace

DropDown::DropDown(int itemHeight, QWidget* parent) : QComboBox(parent), itemHeight_(itemHeight) {
    setEditable(false);
    setMaxVisibleItems(kDropDownRows);
}

void DropDown::SetLeastWidth(int width) {
    leastWidth_ = width;
    setFixedWidth(width);
}

void DropDown::FitWidth() {
    if (leastWidth_ <= 0) return;
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style adds the frame and arrow to the text's size. With a least width of 100, a need of
    // 140 gives 140 and a need of 80 gives 100.
    const QSize needed =
        style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), this);
    setFixedWidth(std::max(leastWidth_, needed.width()));
}

void DropDown::showPopup() {
    if (!itemsSized_) {
        setItemDelegate(new FixedHeightItems(itemHeight_, this));
        itemsSized_ = true;
    }
    QComboBox::showPopup();
}

template <typename Base>
void FormWindow<Base>::showEvent(QShowEvent* event) {
    // shown_ turns true only after the base class has handled the event, so both tests in this
    // method see the same first show. An empty firstShow_ is skipped.
    if (!shown_ && firstShow_) firstShow_();
    Base::showEvent(event);
    if (!shown_) {
        shown_ = true;
        CentreOnScreen(this);
    }
    events_.Shown();
}

template <typename Base>
void FormWindow<Base>::closeEvent(QCloseEvent* event) {
    events_.Closing();
    Base::closeEvent(event);
}

template <typename Base>
void FormWindow<Base>::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // As the close box: the form is told, and may keep itself open.
        if (escapeCloses_) this->close();
        // Accepted in both cases, since QDialog would otherwise take Escape as a reject.
        event->accept();
        return;
    }
    Base::keyPressEvent(event);
}

// The member bodies are in this source, so other sources can link only against the bases
// instantiated here; another base needs its own line.
template class FormWindow<QDialog>;
template class FormWindow<QWidget>;

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Measured with the title bar because move() places the frame's corner: a 400 by 300 frame on
    // a free area of 1920 by 1040 at 0,0 lands at 760,370.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QColor ColourOf(ui::Colour value, const QPalette& palette) {
    if ((value & ui::kSystemColourMarker) != 0) {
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
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

void SetTextColour(QWidget* widget, ui::Colour value) {
    QPalette palette = widget->palette();
    // A system colour comes from the application's palette because the widget's own WindowText may
    // already hold the colour set by an earlier call.
    palette.setColor(QPalette::WindowText, ColourOf(value, QGuiApplication::palette()));
    widget->setPalette(palette);
}

}  // namespace platform::qt
