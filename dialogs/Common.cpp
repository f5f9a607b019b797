#include "dialogs/Common.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStringList>
#include <QStyledItemDelegate>
#include <limits>

#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "platform/qt/Widgets.h"

namespace dialogs {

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

// Its items get their height when the list first drops down: Qt builds a list's view the
// moment it is given a delegate, and a window that is never opened need not pay for that.
class DropDown : public QComboBox {
  public:
    DropDown(int itemHeight, QWidget* parent) : QComboBox(parent), itemHeight_(itemHeight) {}

    void showPopup() override {
        if (!itemsSized_) {
            setItemDelegate(new FixedHeightItems(itemHeight_, this));
            itemsSized_ = true;
        }
        QComboBox::showPopup();
    }

  private:
    int itemHeight_;
    bool itemsSized_ = false;
};

}  // namespace

QComboBox* DropDownList(const char* name, QWidget* parent, int itemHeight) {
    auto* list = new DropDown(itemHeight, parent);
    list->setObjectName(name);
    list->setEditable(false);
    list->setMaxVisibleItems(kDropDownRows);
    return list;
}

void AddItems(QComboBox* list, std::span<const char* const> items) {
    const bool hadNone = list->count() == 0;
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (const char* item : items) texts.append(QString::fromUtf8(item));
    list->addItems(texts);  // in one insertion: a long list costs one update, not one per item
    // Qt selects the first item added to an empty list; these lists start with no selection.
    if (hadNone) list->setCurrentIndex(-1);
}

QLabel* Label(const char* name, const char* caption, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(name);
    return label;
}

QLineEdit* EditField(const char* name, const char* text, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
    edit->setObjectName(name);
    edit->setMaxLength(32767);  // the largest Qt allows: no limit an operator can reach
    return edit;
}

void AddFieldRows(QGridLayout* grid, std::initializer_list<std::pair<QLabel*, QWidget*>> rows,
                  int fieldWidth) {
    for (auto [label, field] : rows) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        field->setFixedWidth(fieldWidth);
        grid->addWidget(field, row, 1);
    }
}

void AddFullWidthRows(QGridLayout* grid, std::initializer_list<QWidget*> controls) {
    for (QWidget* control : controls) {
        if (qobject_cast<QAbstractButton*>(control))
            control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(control, grid->rowCount(), 0, 1, 2);
    }
}

void TabOrder(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

QFont WindowFont(int pixels) {
    QFont font("MS Sans Serif");
    font.setPixelSize(pixels);
    return font;
}

void FixedDialogFrame(QDialog* dialog, const char* caption) {
    dialog->setWindowTitle(QString::fromUtf8(caption));
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    if (dialog->layout()) dialog->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void ErrorBox(const std::string& text) {
    platform::MessageBox(text, "Error", platform::MsgIcon::Error);
}

std::optional<std::int32_t> EditInteger(const QLineEdit* edit, std::int32_t min, std::int32_t max,
                                        const std::string& message, platform::MsgIcon icon) {
    std::int32_t value = 0;
    if (platform::TryTextToInt(platform::qt::FromQt(edit->text()), value) && value >= min &&
        value <= max)
        return value;
    platform::MessageBox(message, "Error", icon);
    return std::nullopt;
}

QTime ToQTime(const platform::TimeOfDay& time) {
    return QTime(time.hour, time.minute, time.second, time.millisecond);
}

platform::TimeOfDay FromQTime(const QTime& time) {
    return {time.hour(), time.minute(), time.second(), time.msec()};
}

QDate ToQDate(const platform::Date& date) {
    return QDate(date.year, date.month, date.day);
}

platform::Date FromQDate(const QDate& date) {
    return {date.year(), date.month(), date.day()};
}

bool EditToInt(const QLineEdit* edit, const char* message, std::int32_t& value) {
    const std::optional<std::int32_t> number =
        EditInteger(edit, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), message, platform::MsgIcon::Error);
    if (number) value = *number;
    return number.has_value();
}

void SelectItem(QComboBox* list, std::int64_t value) {
    list->setCurrentIndex(value >= 0 && value < list->count() ? static_cast<int>(value) : -1);
}

}  // namespace dialogs
