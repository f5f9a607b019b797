#include "dialogs/Common.h"

#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include "platform/qt/Widgets.h"

void SetDialogFrame(QWidget* window) {
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    if (QLayout* layout = window->layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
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
