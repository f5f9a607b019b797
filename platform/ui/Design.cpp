/*
 * Builds the tree of nodes that describes a window's layout, and flattens it into a list of its
 * controls. The functions in design each make one node or cell by value, the modifiers then fill
 * in further fields along a chain, and the box functions move the finished nodes into their cells.
 * Nothing is drawn or measured here: the result is plain data, and ControlsOf walks it using IsBox
 * to tell containers from controls.
 */
#include "platform/ui/Design.h"

#include <utility>

namespace ui {

namespace {

Node OfKind(Kind kind, std::string name, std::string text = "") {
    Node node;
    node.kind = kind;
    node.name = std::move(name);
    node.text = std::move(text);
    return node;
}

Node Box(Kind kind, std::vector<Node> nodes) {
    Node box;
    box.kind = kind;
    int index = 0;
    for (Node& node : nodes) {
        // The position in the list becomes the grid position: three nodes in a Row get columns 0,
        // 1, 2 of row 0, and in a Column or Fixed box rows 0, 1, 2 of column 0. A Stretch uses up
        // an index like any other node.
        Cell cell;
        cell.row = kind == Kind::Row ? 0 : index;
        cell.column = kind == Kind::Row ? index : 0;
        cell.node = std::move(node);
        box.cells.push_back(std::move(cell));
        ++index;
    }
    return box;
}

void CollectControls(const Node& node, std::vector<const Node*>& controls) {
    // A parent is added before its children. A group box is a control with cells, so it is listed
    // itself and its content follows, while a box adds only what it holds.
    if (!IsBox(node.kind)) controls.push_back(&node);
    for (const Cell& cell : node.cells) CollectControls(cell.node, controls);
}

}  // namespace

// Like the other modifiers it is callable only on an rvalue, so a chain moves one node along
// instead of copying its subtree. A named node needs std::move first.
Node Node::Hint(std::string text) && {
    hint = std::move(text);
    return std::move(*this);
}
Node Node::Width(int pixels) && {
    width = pixels;
    return std::move(*this);
}
Node Node::Expand() && {
    expand = true;
    return std::move(*this);
}
Node Node::MinHeight(int pixels) && {
    minHeight = pixels;
    return std::move(*this);
}
Node Node::WithFont(Font f) && {
    font = std::move(f);
    return std::move(*this);
}
Node Node::Aligned(Align a) && {
    align = a;
    return std::move(*this);
}
Node Node::Placed(Rect where) && {
    place = where;
    return std::move(*this);
}
Node Node::Tight() && {
    tight = true;
    return std::move(*this);
}
Node Node::SameWidth() && {
    sameWidth = true;
    return std::move(*this);
}
Node Node::StretchRow(int row) && {
    // Adds to the list where the other modifiers overwrite: StretchRow(1).StretchRow(3) leaves
    // both rows stretching.
    stretchRows.push_back(row);
    return std::move(*this);
}

namespace design {

Node Label(std::string name, std::string text) {
    return OfKind(Kind::Label, std::move(name), std::move(text));
}

Node LinkLabel(std::string name, std::string text) {
    Node node = OfKind(Kind::Label, std::move(name), std::move(text));
    node.link = true;
    return node;
}

Node Edit(std::string name, std::string text) {
    return OfKind(Kind::Edit, std::move(name), std::move(text));
}

Node DropDown(std::string name, std::vector<std::string> items, int itemHeight) {
    Node node = OfKind(Kind::ComboBox, std::move(name));
    node.items = std::move(items);
    node.itemHeight = itemHeight;
    return node;
}

Node CheckBox(std::string name, std::string caption) {
    return OfKind(Kind::CheckBox, std::move(name), std::move(caption));
}

Node SpeedButton(std::string name, std::string caption, Glyph glyph) {
    Node node = OfKind(Kind::SpeedButton, std::move(name), std::move(caption));
    node.glyph = glyph;
    return node;
}

Node GroupBox(std::string name, std::string caption, Node content) {
    Node node = OfKind(Kind::GroupBox, std::move(name), std::move(caption));
    // The content is the group box's single cell, so several controls have to come wrapped in a
    // box such as a Column.
    node.cells.push_back(Cell{0, 0, 1, 1, std::move(content)});
    return node;
}

Node TimePicker(std::string name, std::string format) {
    Node node = OfKind(Kind::TimePicker, std::move(name));
    node.format = std::move(format);
    return node;
}

Node MonthCalendar(std::string name, platform::Date first, platform::Date last) {
    Node node = OfKind(Kind::MonthCalendar, std::move(name));
    node.first = first;
    node.last = last;
    return node;
}

Node TreeView(std::string name, std::vector<std::string> nodes) {
    Node node = OfKind(Kind::TreeView, std::move(name));
    node.items = std::move(nodes);
    return node;
}

Node Memo(std::string name, std::string text, int lines) {
    Node node = OfKind(Kind::Memo, std::move(name), std::move(text));
    node.lines = lines;
    return node;
}

Cell At(int row, int column, Node node, int rowSpan, int columnSpan) {
    // The spans come last in the parameters but before the node in Cell, whose fields are filled
    // by position.
    return Cell{row, column, rowSpan, columnSpan, std::move(node)};
}

Node Grid(std::vector<Cell> cells) {
    Node grid;
    grid.kind = Kind::Grid;
    grid.cells = std::move(cells);
    return grid;
}

Node Column(std::vector<Node> nodes) {
    return Box(Kind::Column, std::move(nodes));
}

Node Row(std::vector<Node> nodes) {
    return Box(Kind::Row, std::move(nodes));
}

Node Fixed(std::vector<Node> nodes) {
    return Box(Kind::Fixed, std::move(nodes));
}

Node Stretch() {
    Node node;
    node.kind = Kind::Stretch;
    return node;
}

}  // namespace design

// A new box kind must be listed here, or the default makes ControlsOf report it as a control.
// Stretch counts as a box, which keeps spare room out of that list.
bool IsBox(Kind kind) {
    switch (kind) {
        case Kind::Grid:
        case Kind::Column:
        case Kind::Row:
        case Kind::Fixed:
        case Kind::Stretch:
            return true;
        default:
            return false;
    }
}

std::vector<const Node*> ControlsOf(const Node& layout) {
    // The pointers lead into layout itself, so they hold only while that tree lives and its cell
    // vectors are not changed.
    std::vector<const Node*> controls;
    CollectControls(layout, controls);
    return controls;
}

}  // namespace ui
