// What a window shows, written once as data beside the window: its controls with their
// captions, hints, lists and fonts, their layout as rows and columns, the tab order and the
// timers. Each toolkit builds its own controls from it and places them with its own grid; the
// window never knows which toolkit did.
//
// A layout is a tree of boxes: a grid (cells at row and column, spanning some), a column, a
// row, or a fixed box whose controls sit where they say. Controls are its leaves; a group box
// holds a box of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/Convert.h"
#include "platform/ui/Controls.h"

namespace ui {

// The small pictures of the flat buttons.
enum class Glyph {
    Connection,  // serial connector: link settings
    Display,     // LED digits: display lines
    Clock,       // date and time
    Brightness,  // sun
    Status,      // ticked list: status flags
    Devices,     // linked boxes: slave devices
    Read,        // arrow into the PC
    Send,        // arrow out to the display
    Close,       // cross
    Sync,        // circling arrows
    Calibrate,   // straight line through two points
    Info,        // "i"
    Previous,    // arrow to the left: the calendar's previous month
    Next,        // arrow to the right: the calendar's next month
    None,        // a button without a picture
};

// A font, from the control's surroundings unless it says otherwise.
struct Font {
    std::string family;  // empty: the surroundings'
    int pixels = 0;      // character height in pixels; 0: as below
    int lineHeight = 0;  // the largest size whose lines are at most this high; 0: as below
    int percent = 100;   // of the surroundings' size
    bool bold = false;
    bool underline = false;
};

enum class Align { Left, Centre, Right };

enum class Kind {
    // Controls
    Label,
    Edit,
    ComboBox,
    CheckBox,
    SpeedButton,
    GroupBox,
    TimePicker,
    MonthCalendar,
    TreeView,
    Memo,
    // Boxes
    Grid,
    Column,
    Row,
    Fixed,
    Stretch,  // spare room in a column or a row
};

struct Cell;

// One control or one box.
struct Node {
    Kind kind = Kind::Column;
    std::string name;  // a control's designer name; empty for a box
    std::string text;  // caption, text, or a memo's lines
    std::string hint;
    std::vector<std::string> items;  // a list's items, a tree's nodes
    Glyph glyph = Glyph::None;
    Font font;
    Align align = Align::Left;
    bool link = false;       // a label the operator clicks: shown so
    std::string format;      // a time picker's: "HH:mm:ss", "H:mm:ss"
    int itemHeight = 16;     // a list's rows when dropped down, in pixels
    int lines = 0;           // a memo's lines on show
    bool flat = false;       // a memo without border, in the window's face colour
    platform::Date first{};  // a calendar's range
    platform::Date last{};

    // Its place in the box around it.
    int width = 0;        // a fixed width in pixels; 0: its own
    int minHeight = 0;    // in a column of one width (sameWidth): at least this high
    bool expand = false;  // as wide as its cell allows, and its own height
    Rect place{};         // in a fixed box: where it sits

    // A box's own.
    std::vector<Cell> cells;
    bool tight = false;            // no margins, no spacing
    bool sameWidth = false;        // a column whose controls are all as wide as the widest
    std::vector<int> stretchRows;  // a grid's rows that take spare height

    // Modifiers, on a node being written: Edit("Edit1").Hint("...").Width(121).
    Node Hint(std::string text) &&;
    Node Width(int pixels) &&;
    Node Expand() &&;
    Node MinHeight(int pixels) &&;
    Node WithFont(Font font) &&;
    Node Aligned(Align align) &&;
    Node Placed(Rect where) &&;
    Node Tight() &&;
    Node SameWidth() &&;
    Node StretchRow(int row) &&;
};

// A node in its box: a grid's at row and column (spanning rows and columns); in a column or a
// row only the order counts.
struct Cell {
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
    Node node;
};

// The writing of a description, in a namespace of its own since the controls' classes bear the
// same names: ui::design::Edit("Edit1") describes a ui::Edit.
namespace design {

// The controls.
Node Label(std::string name, std::string text);
// A label the operator clicks (its Label::OnClick).
Node LinkLabel(std::string name, std::string text);
Node Edit(std::string name, std::string text = "");
// Items with nothing selected; each item itemHeight pixels high when the list drops down.
Node DropDown(std::string name, std::vector<std::string> items = {}, int itemHeight = 16);
Node CheckBox(std::string name, std::string caption);
Node SpeedButton(std::string name, std::string caption, Glyph glyph = Glyph::None);
Node GroupBox(std::string name, std::string caption, Node content);
Node TimePicker(std::string name, std::string format);
Node MonthCalendar(std::string name, platform::Date first, platform::Date last);
// Nodes at one level, as high and wide as it takes to show them all.
Node TreeView(std::string name, std::vector<std::string> nodes);
// A note of `lines` lines, Tab leaving it as it leaves any field.
Node Memo(std::string name, std::string text, int lines);

// The boxes.
Cell At(int row, int column, Node node, int rowSpan = 1, int columnSpan = 1);
Node Grid(std::vector<Cell> cells);
Node Column(std::vector<Node> nodes);
Node Row(std::vector<Node> nodes);
Node Fixed(std::vector<Node> nodes);
Node Stretch();

}  // namespace design

// The timers a form holds: not shown, found by name like its controls.
struct TimerDesign {
    std::string name;
    int interval = 1000;
    bool enabled = false;  // running from creation on
};

enum class Frame {
    MainWindow,   // caption, minimise and close box; closing it ends the program
    FixedDialog,  // caption and close box only; closing it hides it
    Borderless,   // no frame at all
};

struct FormDesign {
    std::string name{};  // "Form1" .. "Form10"
    std::string caption{};
    Frame frame = Frame::FixedDialog;
    Font font{};
    Node content{};  // the layout; a form is as large as it asks for
    int width = 0;   // a form of fixed size (its content a Fixed box)
    int height = 0;
    std::vector<std::string> tabOrder{};  // the controls Tab visits, in order
    std::vector<TimerDesign> timers{};
};

// Every control of the layout, depth first, in the order a toolkit creates them.
std::vector<const Node*> ControlsOf(const Node& layout);
bool IsBox(Kind kind);

}  // namespace ui
