// Small helpers that every dialog window needs in the same way.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <cstdint>
#include <string>

namespace dialogs {

// A message box with no owner window, caption "Error", the error icon and OK.
void ErrorMessage(const std::string& text);

// The text of edit as a signed 32-bit integer. When it does not convert (empty, other
// characters, out of range) shows `message` with ErrorMessage and returns false.
bool EditToInt(const QLineEdit* edit, const char* message, std::int32_t& value);

// Selects item `value` of the list; a value outside the list leaves no item selected.
void SelectItem(QComboBox* list, std::int64_t value);

// The frame of a dialog window: caption and close box, no other buttons, no resizing (the
// window keeps the size its layout gives it).
void UseDialogFrame(QDialog* window);

}  // namespace dialogs
