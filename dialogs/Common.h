// Small helpers that several dialogs share: naming controls, the dialog frame, an edit's
// integer checked with the window's own message, and moving dates and times between the
// conversions and Qt's date and time controls.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <optional>
#include <string>

#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"

class QLineEdit;
class QWidget;

// Gives a control its designer name and returns it.
template <typename Control>
Control* Named(const char* name, Control* control) {
    control->setObjectName(QString::fromUtf8(name));
    return control;
}

// A dialog frame: title and close box only, and a fixed size that fits the window's layout.
void SetDialogFrame(QWidget* window);

// The integer in the edit when its text is one within [min, max]. Otherwise a message box
// with `message`, caption "Error" and `icon`, and nothing.
std::optional<std::int32_t> EditInteger(const QLineEdit* edit, std::int32_t min, std::int32_t max,
                                        const std::string& message, platform::MsgIcon icon);

// Whether a read ended with a reply of full length, stored or rejected by its check: the
// window then fills its controls from the image (unchanged after a rejected reply).
inline bool FullReplyCame(ReadOutcome outcome) {
    return outcome == ReadOutcome::Stored || outcome == ReadOutcome::Rejected;
}

QTime ToQTime(const platform::TimeOfDay& time);
platform::TimeOfDay FromQTime(const QTime& time);
QDate ToQDate(const platform::Date& date);
platform::Date FromQDate(const QDate& date);
