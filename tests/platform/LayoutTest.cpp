// Where the layout puts each control of a description, with a toolkit of round numbers: every
// control 10 pixels per character of its text (or of its longest item) plus 20, a label 10
// pixels high, a tree 20 per node, anything else 20.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Layout.h"

// Rects and sizes as the tests write them, for a readable failure.
namespace ui {
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}
void PrintTo(const Size& s, std::ostream* os) {
    *os << s.width << "x" << s.height;
}
}  // namespace ui

using ui::FormDesign;
using ui::FormLayout;
using ui::Kind;
using ui::Node;
using ui::Placement;
using ui::Rect;
using ui::Size;
using namespace ui::design;

namespace {

Size FakeMeasure(const Node& control) {
    std::size_t chars = control.text.size();
    for (const std::string& item : control.items) chars = std::max(chars, item.size());
    const int width = 10 * static_cast<int>(chars) + 20;
    switch (control.kind) {
        case Kind::Label:
            return {width, 10};
        case Kind::TreeView:
            return {width, 20 * static_cast<int>(control.items.size())};
        default:
            return {width, 20};
    }
}

// A form laid out, with the description its placements point into.
class Laid {
  public:
    // Lays the form out, checking on the way that each control is measured once and a group
    // box never (its frame and caption are the metrics').
    explicit Laid(FormDesign design) : design_(std::move(design)) {
        std::map<std::string, int> measured;
        layout = LayOut(design_, [&measured](const Node& control) {
            EXPECT_NE(control.kind, Kind::GroupBox) << control.name;
            EXPECT_EQ(++measured[control.name], 1) << control.name << " measured again";
            return FakeMeasure(control);
        });
    }
    explicit Laid(Node content) : Laid(FormDesign{.content = std::move(content)}) {}
    Laid(const Laid&) = delete;
    Laid& operator=(const Laid&) = delete;

    const Placement& operator[](const std::string& name) const {
        for (const Placement& place : layout.places)
            if (place.node->name == name) return place;
        throw std::out_of_range("no placement of " + name);
    }

    FormLayout layout;

  private:
    FormDesign design_;
};

struct Expected {
    std::string name;
    Rect onForm;
};

void ExpectPlaces(const Laid& laid, const std::vector<Expected>& expected) {
    for (const Expected& e : expected) EXPECT_EQ(laid[e.name].onForm, e.onForm) << e.name;
}

}  // namespace

// The margin round the column, the spacing between its cells; a label and an edit as wide as
// the column, a flat button its own width in the middle.
TEST(LayoutTest, ColumnGivesEachCellItsHeightWithSpacingAndMargins) {
    const Laid laid(Column({Label("A", "abc"), Edit("B", "abcde"), SpeedButton("C", "ab")}));
    EXPECT_EQ(laid.layout.client, (Size{9 + 70 + 9, 9 + 10 + 6 + 20 + 6 + 20 + 9}));
    ExpectPlaces(laid, {{"A", {9, 9, 70, 10}}, {"B", {9, 25, 70, 20}}, {"C", {24, 51, 40, 20}}});
}

// A cell across two columns wider than both: the two expanding columns share the lack evenly.
// A cell down two rows higher than both: neither row can grow, the last one takes the lack.
TEST(LayoutTest, GridCellsSpanningRowsAndColumnsWidenWhatTheySpan) {
    const Laid laid(Grid({
        At(0, 0, Edit("A", "a")), At(0, 1, Edit("B", "abc")),
        At(1, 0, Edit("C", "abcdefghijklmn"), 1, 2),      // 160 wide
        At(0, 2, TreeView("D", {"xy", "z", "w"}), 2, 1),  // 60 high
    }));
    // Columns 77, 77 and 40 wide; rows 20 and 34 high.
    EXPECT_EQ(laid.layout.client, (Size{9 + 77 + 6 + 77 + 6 + 40 + 9, 9 + 20 + 6 + 34 + 9}));
    ExpectPlaces(laid, {{"A", {9, 9, 77, 20}},
                        {"B", {92, 9, 77, 20}},
                        {"C", {9, 42, 160, 20}},
                        {"D", {175, 9, 40, 60}}});
}

// No margin and no spacing, in the tight box nor in a box within it.
TEST(LayoutTest, TightBoxHasNoMarginsNorSpacingDownToItsInnerBoxes) {
    const Laid laid(
        Column({Edit("A", "ab"), Edit("B", "abc"), Row({Edit("C", "a"), Edit("D", "a")})}).Tight());
    EXPECT_EQ(laid.layout.client, (Size{60, 60}));
    ExpectPlaces(laid, {{"A", {0, 0, 60, 20}},
                        {"B", {0, 20, 60, 20}},
                        {"C", {0, 40, 30, 20}},
                        {"D", {30, 40, 30, 20}}});
}

// A group box's box sits inside its frame and caption and the margin (a tight one without the
// margin); its controls are placed relative to the group box. The shorter group takes the
// height of the taller, and its one edit stays in the middle of the room it has.
TEST(LayoutTest, GroupBoxHoldsItsBoxInsideItsInsets) {
    const Laid laid(Row({
        GroupBox("G1", "caption", Column({Edit("A", "ab"), CheckBox("B", "abc")})),
        GroupBox("G2", "caption", Column({Edit("C", "a")}).Tight()),
    }));
    EXPECT_EQ(laid.layout.client, (Size{9 + 72 + 6 + 34 + 9, 9 + 82 + 9}));
    const std::vector<std::string> order = {"G1", "A", "B", "G2", "C"};
    ASSERT_EQ(laid.layout.places.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(laid.layout.places[i].node->name, order[i]);
    struct Case {
        std::string name;
        const char* group;
        Rect rect;
        Rect onForm;
    };
    const std::vector<Case> cases = {
        {"G1", nullptr, {9, 9, 72, 82}, {9, 9, 72, 82}},
        {"A", "G1", {11, 25, 50, 20}, {20, 34, 50, 20}},
        {"B", "G1", {11, 51, 50, 20}, {20, 60, 50, 20}},
        {"G2", nullptr, {87, 9, 34, 82}, {87, 9, 34, 82}},
        {"C", "G2", {2, 38, 30, 20}, {89, 47, 30, 20}},
    };
    for (const Case& c : cases) {
        const Placement& place = laid[c.name];
        EXPECT_EQ(place.group, c.group ? laid[c.group].node : nullptr) << c.name;
        EXPECT_EQ(place.rect, c.rect) << c.name;
        EXPECT_EQ(place.onForm, c.onForm) << c.name;
    }
}

// Every control of the column as wide as the widest asks to be (a fixed width gives way), and
// at least its least height.
TEST(LayoutTest, SameWidthColumnGivesEveryControlTheWidestWidth) {
    const Laid laid(Column({SpeedButton("A", "abc").MinHeight(26), SpeedButton("B", "abcdef"),
                            Edit("C", "a").Width(200)})
                        .Tight()
                        .SameWidth());
    EXPECT_EQ(laid.layout.client, (Size{80, 66}));
    ExpectPlaces(laid, {{"A", {0, 0, 80, 26}}, {"B", {0, 26, 80, 20}}, {"C", {0, 46, 80, 20}}});
}

// A fixed form is its own size, each control at its place; a group box's box in it is laid out.
TEST(LayoutTest, FixedFormKeepsItsSizeAndPlaces) {
    FormDesign design;
    design.content = Fixed({Label("A", "x").Placed({5, 6, 70, 8}),
                            GroupBox("G", "c", Column({Edit("B", "ab")})).Placed({10, 20, 100, 80})});
    design.width = 300;
    design.height = 200;
    const Laid laid(design);
    EXPECT_EQ(laid.layout.client, (Size{300, 200}));
    ExpectPlaces(laid, {{"A", {5, 6, 70, 8}}, {"G", {10, 20, 100, 80}}, {"B", {21, 57, 78, 20}}});
    EXPECT_EQ(laid["B"].rect, (Rect{11, 37, 78, 20}));
}

// Two edits beside a tree 100 high: a stretch between them, or a grid's empty stretch row
// below them, takes the spare height; with neither it is left in equal gaps.
TEST(LayoutTest, StretchTakesTheSpareRoom) {
    struct Case {
        const char* what;
        Node box;
        Rect a;
        Rect b;
    };
    Case cases[] = {
        {"stretch",
         Column({Edit("A", "a"), Stretch(), Edit("B", "a")}),
         {9, 9, 30, 20},
         {9, 89, 30, 20}},
        {"stretch row",
         Grid({At(0, 0, Edit("A", "a")), At(1, 0, Edit("B", "a"))}).StretchRow(2),
         {9, 9, 30, 20},
         {9, 35, 30, 20}},
        {"none", Column({Edit("A", "a"), Edit("B", "a")}), {9, 27, 30, 20}, {9, 71, 30, 20}},
    };
    for (Case& c : cases) {
        const Laid laid(Row({std::move(c.box), TreeView("T", {"x", "y", "z", "w", "v"})}));
        EXPECT_EQ(laid.layout.client, (Size{9 + 30 + 6 + 30 + 9, 9 + 100 + 9})) << c.what;
        ExpectPlaces(laid, {{"A", c.a}, {"B", c.b}, {"T", {45, 9, 30, 100}}});
    }
}

// A fixed width is kept whatever the column's width, in the middle of it; a list's width is the
// least it takes; a field without one is as wide as the column.
TEST(LayoutTest, FixedWidthsAndListsLeastWidths) {
    const Laid laid(Column({
        Edit("A", "abc").Width(100),
        DropDown("B", {"abcdefghijklmnopq"}).Width(100),  // asks for 190
        DropDown("C", {"ab"}).Width(100),                 // asks for 40
        Edit("D", "a"),
    }));
    EXPECT_EQ(laid.layout.client.width, 9 + 190 + 9);
    ExpectPlaces(laid, {{"A", {54, 9, 100, 20}},
                        {"B", {9, 35, 190, 20}},
                        {"C", {54, 61, 100, 20}},
                        {"D", {9, 87, 190, 20}}});
}
