// What the dialog windows share beyond the control interface: the windows' font, the rows their
// grids are made of, the error box the dialogs share, and an edit's number and a list's
// selection as the windows take them. What the windows' exchanges share is in
// dialogs/Exchange.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Design.h"

namespace dialogs {

// The windows' font, "MS Sans Serif" (or what the system puts in its place) with characters
// `pixels` high; 8 point on a 96 dpi screen is kSmallFontPixels.
inline constexpr int kSmallFontPixels = 11;
ui::Font WindowFont(int pixels);

// Rows of a label on the left and a field on the right, below what the grid holds; the fields
// all `fieldWidth` wide.
void AddFieldRows(std::vector<ui::Cell>& grid, std::vector<std::pair<ui::Node, ui::Node>> rows,
                  int fieldWidth);
// Rows of one control across both columns of the grid; buttons are as wide as the window.
void AddFullWidthRows(std::vector<ui::Cell>& grid, std::vector<ui::Node> controls);
// The row below what the grid holds.
int NextRow(const std::vector<ui::Cell>& grid);

// A list's items as the control takes them.
std::vector<std::string> Texts(std::span<const char* const> items);

// A message box with the error icon, caption "Error" and only an OK button.
void ErrorBox(const std::string& text);

// The text of edit as a signed 32-bit integer. When it does not convert (empty, other
// characters, out of range) shows `message` in the ErrorBox and returns false.
bool EditToInt(const ui::Edit* edit, const char* message, std::int32_t& value);

// Selects item `value` of the list; a value outside the list leaves no item selected.
void SelectItem(ui::ComboBox* list, std::int64_t value);

// The integer in the edit when its text is one within [min, max]. Otherwise a message box
// with `message`, caption "Error" and `icon`, and nothing.
std::optional<std::int32_t> EditInteger(const ui::Edit* edit, std::int32_t min, std::int32_t max,
                                        const std::string& message, platform::MsgIcon icon);

}  // namespace dialogs
