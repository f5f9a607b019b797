// Where every control of a form's description sits, worked out without a toolkit: for the
// toolkits that place their controls themselves, having no layouts of their own. The rules are
// those of the layouts that draw the same description elsewhere, so that a window looks alike
// whichever toolkit draws it:
//
// - A form is as large as its layout asks for (a fixed form: its width and height, each control
//   at its place). The form's box has the margin on every side; a box inside a box has none. A
//   group box's box sits inside its caption and frame, and inside the margin too.
// - A column or a row gives each cell what it asks for, the spacing between them (none in a
//   tight box, nor in a box within a tight one). A grid's row is as high as its highest cell, a
//   column as wide as its widest; a cell spanning several must fit in them with the spacings
//   between, and the lack is shared as spare room is (below).
// - Spare room, when a box is given more than it asks for, goes to its stretches (a column's or a
//   row's Stretch, a grid's stretchRows) if it has any; else to the cells that expand (an edit, a
//   note, a control with `expand`, a box or group holding one); else evenly to every cell that
//   can grow. What no cell can take is left in equal gaps before, between and after the cells.
// - A control is as wide as its cell, except one of a fixed width (`width`; a list's `width` is
//   the least it takes), a flat button without `expand`, a tree, and a control of a column of one
//   width (sameWidth, which also sets its least height): these keep their width and sit in the
//   middle of their cell. A control keeps its own height, in the middle of its cell; a group box
//   and a calendar take the cell's height.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Design.h"

namespace ui {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// The size a control asks for with its text, font, glyph and items, as the toolkit measures it.
// Never asked of a group box: what its frame and caption take is in LayoutMetrics.
using Measure = std::function<Size(const Node& control)>;

// The toolkit's distances, in pixels.
struct LayoutMetrics {
    int margin = 9;   // around a form's box, and inside a group box within its frame
    int spacing = 6;  // between the cells of a box that is not tight
    // What a group box's frame and caption take around its box.
    int groupLeft = 2;
    int groupTop = 16;
    int groupRight = 2;
    int groupBottom = 2;
};

struct Placement {
    const Node* node;   // a control of the description
    const Node* group;  // the group box it sits in; nullptr for one on the form itself
    Rect rect;          // relative to its group box (or to the form's client area)
    Rect onForm;        // relative to the form's client area
};

struct FormLayout {
    Size client;                    // the form's client area
    std::vector<Placement> places;  // every control, in the order ControlsOf gives
};

// Lays out the description. Each control is measured once. Throws std::logic_error for a
// description no toolkit takes: a form's content that is not a box, a fixed box inside another
// box, a box in a fixed form.
FormLayout LayOut(const FormDesign& design, const Measure& measure,
                  const LayoutMetrics& metrics = {});

}  // namespace ui
