#include "platform/qt/Widgets.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStyledItemDelegate>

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

void DropDown::showPopup() {
    if (!itemsSized_) {
        setItemDelegate(new FixedHeightItems(itemHeight_, this));
        itemsSized_ = true;
    }
    QComboBox::showPopup();
}

template <typename Base>
void FormWindow<Base>::showEvent(QShowEvent* event) {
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
        event->ignore();
        return;
    }
    Base::keyPressEvent(event);
}

template class FormWindow<QDialog>;
template class FormWindow<QWidget>;

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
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
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

void SetTextColour(QWidget* widget, ui::Colour value) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ColourOf(value, QGuiApplication::palette()));
    widget->setPalette(palette);
}

}  // namespace platform::qt
