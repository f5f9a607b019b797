#include "dialogs/Common.h"

#include <QLayout>

#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "platform/qt/Widgets.h"

namespace dialogs {

void ErrorMessage(const std::string& text) {
    platform::MessageBox(text, "Error", platform::MsgIcon::Error);
}

bool EditToInt(const QLineEdit* edit, const char* message, std::int32_t& value) {
    if (platform::TryTextToInt(platform::qt::FromQt(edit->text()), value)) return true;
    ErrorMessage(message);
    return false;
}

void SelectItem(QComboBox* list, std::int64_t value) {
    list->setCurrentIndex(value >= 0 && value < list->count() ? static_cast<int>(value) : -1);
}

void UseDialogFrame(QDialog* window) {
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
    if (window->layout()) window->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace dialogs
