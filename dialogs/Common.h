// What the dialog windows are built from beyond the window layer's own pieces: drop-down lists,
// edit fields and labels under their designer names, the fixed dialog frame, the error box
// the dialogs share, and an edit's number and a list's selection as the windows take them.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

namespace dialogs {

// A drop-down list that cannot be typed into, its items drawn as plain text itemHeight pixels
// high, with nothing selected.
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

}  // namespace dialogs
