/*
 * Gives the dialogs their shared font, grid rows, message boxes and input conversions. The row
 * helpers append to a grid the caller owns, each new row placed below the cells already there.
 * EditInteger does the parsing and the complaint for both number readers; EditToInt only widens
 * its range.
 */
#include "dialogs/Common.h"

#include <algorithm>
#include <limits>

#include "platform/Convert.h"

namespace dialogs {

ui::Font WindowFont(int pixels) {
    ui::Font font;
    font.family = "MS Sans Serif";
    font.pixels = pixels;
    return font;
}

int NextRow(const std::vector<ui::Cell>& grid) {
    int next = 0;
    // Row spans count: a cell at row 2 spanning 2 rows makes the next row 4. An empty grid gives
    // 0.
    for (const ui::Cell& cell : grid) next = std::max(next, cell.row + cell.rowSpan);
    return next;
}

void AddFieldRows(std::vector<ui::Cell>& grid, std::vector<std::pair<ui::Node, ui::Node>> rows,
                  int fieldWidth) {
    for (auto& [label, field] : rows) {
        // Taken once, before either push, so that label and field share a row; asking again after
        // the label would give the row below.
        const int row = NextRow(grid);
        grid.push_back(ui::design::At(row, 0, std::move(label)));
        grid.push_back(ui::design::At(row, 1, std::move(field).Width(fieldWidth)));
    }
}

void AddFullWidthRows(std::vector<ui::Cell>& grid, std::vector<ui::Node> controls) {
    for (ui::Node& control : controls) {
        if (control.kind == ui::Kind::SpeedButton) control.expand = true;
        grid.push_back(ui::design::At(NextRow(grid), 0, std::move(control), 1, 2));
    }
}

std::vector<std::string> Texts(std::span<const char* const> items) {
    return {items.begin(), items.end()};
}

void ErrorBox(const std::string& text) {
    platform::MessageBox(text, "Error", platform::MsgIcon::Error);
}

std::optional<std::int32_t> EditInteger(const ui::Edit* edit, std::int32_t min, std::int32_t max,
                                        const std::string& message, platform::MsgIcon icon) {
    std::int32_t value = 0;
    if (platform::TryTextToInt(edit->Text(), value) && value >= min && value <= max) return value;
    platform::MessageBox(message, "Error", icon);
    return std::nullopt;
}

bool EditToInt(const ui::Edit* edit, const char* message, std::int32_t& value) {
    // With the whole 32-bit range allowed, only a failed conversion brings up the message; value
    // then keeps what it held.
    const std::optional<std::int32_t> number =
        EditInteger(edit, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), message, platform::MsgIcon::Error);
    if (number) value = *number;
    return number.has_value();
}

void SelectItem(ui::ComboBox* list, std::int64_t value) {
    // The bounds are tested in 64 bits before the cast, so a large value cannot wrap round to a
    // valid item.
    list->SetItemIndex(value >= 0 && value < list->Count() ? static_cast<int>(value) : -1);
}

}  // namespace dialogs
