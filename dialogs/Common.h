// What the dialog windows are built from beyond the window layer's own pieces: drop-down lists,
// edit fields and labels under their designer names, the fixed dialog frame, the error box
// the dialogs share, an edit's number and a list's selection as the windows take them, and
// dates and times between the conversions and Qt's date and time controls. What the windows'
// exchanges share is in dialogs/Exchange.h.
#pragma once

#include <QDate>
#include <QFont>
#include <QString>
#include <QTime>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/Convert.h"
#include "platform/Dialogs.h"

class QComboBox;
class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace dialogs {

// Gives any control (or timer) its designer name and returns it.
template <typename Control>
Control* Named(const char* name, Control* control) {
    control->setObjectName(QString::fromUtf8(name));
    return control;
}

// How many items a drop-down list shows at once; it scrolls through the others.
inline constexpr int kDropDownRows = 8;
// A drop-down list that cannot be typed into, its items drawn as plain text itemHeight pixels
// high, kDropDownRows of them at a time, with nothing selected.
QComboBox* DropDownList(const char* name, QWidget* parent, int itemHeight = 16);
// Adds the items in order; a list that had none keeps nothing selected.
void AddItems(QComboBox* list, std::span<const char* const> items);
QLabel* Label(const char* name, const char* caption, QWidget* parent);
// An edit field with no length limit.
QLineEdit* EditField(const char* name, const char* text, QWidget* parent);

// Rows of a label on the left and a field on the right, below what the grid holds; the fields
// all `fieldWidth` wide.
void AddFieldRows(QGridLayout* grid, std::initializer_list<std::pair<QLabel*, QWidget*>> rows,
                  int fieldWidth);
// Rows of one control across both columns of the grid, buttons as wide as the window.
void AddFullWidthRows(QGridLayout* grid, std::initializer_list<QWidget*> controls);

// The tab key goes through the controls in this order.
void TabOrder(std::initializer_list<QWidget*> controls);

// The windows' font, "MS Sans Serif" (or what the system puts in its place) with characters
// `pixels` high; 8 point on a 96 dpi screen is kSmallFontPixels.
inline constexpr int kSmallFontPixels = 11;
QFont WindowFont(int pixels);

// A fixed dialog frame: a caption and a close box, no minimise or maximise box, not resizable
// (the window takes the size its layout asks for).
void FixedDialogFrame(QDialog* dialog, const char* caption);

// A message box with the error icon, caption "Error" and only an OK button.
void ErrorBox(const std::string& text);

// The text of edit as a signed 32-bit integer. When it does not convert (empty, other
// characters, out of range) shows `message` in the ErrorBox and returns false.
bool EditToInt(const QLineEdit* edit, const char* message, std::int32_t& value);

// Selects item `value` of the list; a value outside the list leaves no item selected.
void SelectItem(QComboBox* list, std::int64_t value);

// The integer in the edit when its text is one within [min, max]. Otherwise a message box
// with `message`, caption "Error" and `icon`, and nothing.
std::optional<std::int32_t> EditInteger(const QLineEdit* edit, std::int32_t min, std::int32_t max,
                                        const std::string& message, platform::MsgIcon icon);

QTime ToQTime(const platform::TimeOfDay& time);
platform::TimeOfDay FromQTime(const QTime& time);
QDate ToQDate(const platform::Date& date);
platform::Date FromQDate(const QDate& date);

}  // namespace dialogs
