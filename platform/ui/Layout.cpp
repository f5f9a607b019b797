#include "platform/ui/Layout.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>

namespace ui {

namespace {

// As much as anything may take: a box with a stretch, a control that grows.
constexpr int kUnbounded = 1 << 24;

int Add(int a, int b) {
    return std::min(kUnbounded, a + b);
}

constexpr int kAcross = 0;  // widths
constexpr int kDown = 1;    // heights

// What a node asks for in one direction.
struct Extent {
    int hint = 0;
    int most = kUnbounded;
    bool expanding = false;  // it takes spare room before the cells that merely can
};
using Wants = std::array<Extent, 2>;  // across, down

// A cell of a column or a row, or a row or column of a grid, in the direction they follow
// one another.
struct Track {
    int hint = 0;
    int most = kUnbounded;
    bool expanding = false;
    int stretch = 0;
    bool empty = true;  // nothing in it: no spacing on either side
};

// Where a track begins and how long it is.
struct Segment {
    int pos = 0;
    int size = 0;
};

int Start(const Rect& r, int axis) {
    return axis == kAcross ? r.left : r.top;
}
int Length(const Rect& r, int axis) {
    return axis == kAcross ? r.width : r.height;
}
Rect WithSegment(Rect r, int axis, Segment s) {
    (axis == kAcross ? r.left : r.top) = s.pos;
    (axis == kAcross ? r.width : r.height) = s.size;
    return r;
}

// A track takes in a cell that lies in it alone: as long as its longest cell; able to grow as
// far as its shortest-reaching one, unless a cell expands, then as far as the farthest of those.
void Join(Track& track, const Extent& cell) {
    if (track.expanding) {
        if (cell.expanding) track.most = std::max(track.most, cell.most);
    } else if (cell.expanding || track.empty) {
        track.most = cell.most;
    } else {
        track.most = std::min(track.most, cell.most);
    }
    track.expanding = track.expanding || cell.expanding;
    track.empty = false;
    track.hint = std::max(track.hint, cell.hint);
}

int Filled(const std::vector<Track>& tracks) {
    return static_cast<int>(
        std::count_if(tracks.begin(), tracks.end(), [](const Track& t) { return !t.empty; }));
}

// What tracks following one another ask for together.
Extent Sum(const std::vector<Track>& tracks, int spacing) {
    Extent sum{0, 0, false};
    for (const Track& t : tracks) {
        sum.hint += t.hint;
        sum.most = Add(sum.most, t.most);
        sum.expanding = sum.expanding || t.expanding;
    }
    const int gaps = spacing * std::max(0, Filled(tracks) - 1);
    sum.hint += gaps;
    sum.most = std::max(Add(sum.most, gaps), sum.hint);
    return sum;
}

// The room from `start` on shared among the tracks, `spacing` between those with something in
// them. Each gets its hint; spare room goes to the stretches if there are any, else to the
// expanding tracks, else to all that can grow, evenly in size (a short track catches up with a
// longer one before both grow on), none beyond its most. Spare room no track takes is left in
// equal gaps before, between and after the tracks.
std::vector<Segment> Share(const std::vector<Track>& tracks, int spacing, int start, int room) {
    const std::size_t n = tracks.size();
    std::vector<Segment> out(n);
    std::vector<bool> done(n, false);
    const int filled = Filled(tracks);
    int left = room - spacing * std::max(0, filled - 1);
    int hints = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out[i].size = tracks[i].hint;
        hints += tracks[i].hint;
    }
    int unused = 0;
    if (left > hints) {
        std::size_t open = n;
        const auto close = [&](std::size_t i, int size) {
            out[i].size = size;
            done[i] = true;
            left -= size;
            --open;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const Track& t = tracks[i];
            if (t.most <= t.hint || (t.empty && !t.expanding && t.stretch == 0)) close(i, t.hint);
        }
        int surplus = 0;
        int deficit = 0;
        do {
            int stretches = 0;
            int expanders = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (done[i]) continue;
                stretches += tracks[i].stretch;
                expanders += tracks[i].expanding ? 1 : 0;
            }
            const auto weight = [&](const Track& t) -> long long {
                if (stretches > 0) return t.stretch;
                if (expanders > 0) return t.expanding ? 1 : 0;
                return 1;
            };
            long long total = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (!done[i]) total += weight(tracks[i]);
            // A trial share, rounded so that the shares add up to the room.
            long long reached = 0;
            int given = 0;
            surplus = deficit = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (done[i]) continue;
                reached += weight(tracks[i]);
                const int upTo = static_cast<int>((2 * left * reached + total) / (2 * total));
                out[i].size = upTo - given;
                given = upTo;
                if (out[i].size < tracks[i].hint)
                    deficit += tracks[i].hint - out[i].size;
                else if (out[i].size > tracks[i].most)
                    surplus += out[i].size - tracks[i].most;
            }
            // The side that is further off is settled first, and the trial made again.
            if (deficit > 0 && surplus <= deficit)
                for (std::size_t i = 0; i < n; ++i)
                    if (!done[i] && out[i].size < tracks[i].hint) close(i, tracks[i].hint);
            if (surplus > 0 && surplus >= deficit)
                for (std::size_t i = 0; i < n; ++i)
                    if (!done[i] && out[i].size > tracks[i].most) close(i, tracks[i].most);
        } while (open > 0 && surplus != deficit);
        if (open == 0) unused = left;
    }
    const int gap = unused / (filled + 1);
    int pos = start + gap;
    for (std::size_t i = 0; i < n; ++i) {
        out[i].pos = pos;
        pos += out[i].size;
        if (!tracks[i].empty) pos += spacing + gap;
    }
    return out;
}

bool IsLine(Kind kind) {
    return kind == Kind::Column || kind == Kind::Row;
}

int MainAxis(const Node& line) {
    return line.kind == Kind::Row ? kAcross : kDown;
}

// The control a box of its own sits in, and where that control is on the form.
struct Parent {
    const Node* group = nullptr;
    int left = 0;
    int top = 0;
};

class Engine {
  public:
    Engine(const Measure& measure, const LayoutMetrics& metrics)
        : measure_(measure), metrics_(metrics) {}

    // What a node asks for; `spacing` is the spacing of the box around it.
    const Wants& WantsOf(const Node& node, int spacing) {
        if (auto known = wants_.find(&node); known != wants_.end()) return known->second;
        Wants wants;
        switch (node.kind) {
            case Kind::Column:
            case Kind::Row:
                wants = LineWants(node, Inner(node, spacing));
                break;
            case Kind::Grid: {
                const int inner = Inner(node, spacing);
                wants = {Sum(GridTracks(node, kAcross, inner), inner),
                         Sum(GridTracks(node, kDown, inner), inner)};
                break;
            }
            case Kind::Fixed:
                throw std::logic_error("a fixed box is only ever a whole form's content");
            case Kind::Stretch:
                throw std::logic_error("a stretch is only ever in a column or a row");
            default:
                wants = ControlWants(node);
        }
        return wants_.emplace(&node, wants).first->second;
    }

    // Lays out a box in the room it is given.
    void PlaceBox(const Node& box, const Rect& room, int spacing, const Parent& parent,
                  std::vector<Placement>& places) {
        WantsOf(box, spacing);
        const int inner = Inner(box, spacing);
        if (IsLine(box.kind)) {
            const int axis = MainAxis(box);
            const std::vector<Segment> segments =
                Share(LineTracks(box, inner), inner, Start(room, axis), Length(room, axis));
            for (std::size_t i = 0; i < box.cells.size(); ++i)
                Place(box.cells[i].node, WithSegment(room, axis, segments[i]), inner, parent,
                      places);
            return;
        }
        const std::vector<Segment> columns =
            Share(GridTracks(box, kAcross, inner), inner, room.left, room.width);
        const std::vector<Segment> rows =
            Share(GridTracks(box, kDown, inner), inner, room.top, room.height);
        for (const Cell& cell : box.cells) {
            if (cell.node.kind == Kind::Stretch) continue;
            const Segment& left = columns[cell.column];
            const Segment& right = columns[cell.column + cell.columnSpan - 1];
            const Segment& top = rows[cell.row];
            const Segment& bottom = rows[cell.row + cell.rowSpan - 1];
            Place(cell.node,
                  {left.pos, top.pos, right.pos + right.size - left.pos,
                   bottom.pos + bottom.size - top.pos},
                  inner, parent, places);
        }
    }

    // Puts a control where it is told, then a group box's own box inside it.
    void PlaceControl(const Node& control, const Rect& onForm, const Parent& parent,
                      std::vector<Placement>& places) {
        Rect rect = onForm;
        rect.left -= parent.left;
        rect.top -= parent.top;
        places.push_back({&control, parent.group, rect, onForm});
        if (control.kind != Kind::GroupBox || control.cells.empty()) return;
        const Node& content = control.cells.front().node;
        const std::array<int, 4> border = Border(content);
        const Rect room{onForm.left + border[0], onForm.top + border[1],
                        onForm.width - border[0] - border[2],
                        onForm.height - border[1] - border[3]};
        PlaceBox(content, room, metrics_.spacing, {&control, onForm.left, onForm.top}, places);
    }

  private:
    // A box's spacing: none when tight, else that of the box around it.
    static int Inner(const Node& box, int spacing) { return box.tight ? 0 : spacing; }

    // Left, top, right and bottom: what a group box's frame and caption take around its box,
    // and the margin inside them unless that box is tight.
    std::array<int, 4> Border(const Node& content) const {
        const int margin = content.tight ? 0 : metrics_.margin;
        return {metrics_.groupLeft + margin, metrics_.groupTop + margin,
                metrics_.groupRight + margin, metrics_.groupBottom + margin};
    }

    // A node in the room its cell gives it.
    void Place(const Node& node, const Rect& cell, int spacing, const Parent& parent,
               std::vector<Placement>& places) {
        if (node.kind == Kind::Stretch) return;
        if (IsBox(node.kind)) {
            PlaceBox(node, cell, spacing, parent, places);
            return;
        }
        const Wants& wants = WantsOf(node, spacing);
        // A label grows with its cell but its text stays in the middle: it keeps its height.
        const int tallest = node.kind == Kind::Label ? wants[kDown].hint : wants[kDown].most;
        const int width = std::min(cell.width, wants[kAcross].most);
        const int height = std::min(cell.height, tallest);
        PlaceControl(node,
                     {cell.left + (cell.width - width) / 2, cell.top + (cell.height - height) / 2,
                      width, height},
                     parent, places);
    }

    Size Measured(const Node& control) {
        if (auto known = measured_.find(&control); known != measured_.end()) return known->second;
        return measured_.emplace(&control, measure_(control)).first->second;
    }

    Wants ControlWants(const Node& control) {
        if (auto fixed = sameWidth_.find(&control); fixed != sameWidth_.end()) {
            const Size s = fixed->second;
            return {Extent{s.width, s.width, false}, Extent{s.height, s.height, false}};
        }
        if (control.kind == Kind::GroupBox) {
            if (control.cells.empty()) return {Extent{}, Extent{}};
            const Node& content = control.cells.front().node;
            if (!IsLine(content.kind) && content.kind != Kind::Grid)
                throw std::logic_error("a group box holds a grid, a column or a row");
            const Wants& inner = WantsOf(content, metrics_.spacing);
            const std::array<int, 4> border = Border(content);
            return {Extent{inner[kAcross].hint + border[0] + border[2], kUnbounded,
                           inner[kAcross].expanding},
                    Extent{inner[kDown].hint + border[1] + border[3], kUnbounded,
                           inner[kDown].expanding}};
        }
        const Size measured = Measured(control);
        Wants wants{Extent{measured.width, kUnbounded, false},
                    Extent{measured.height, measured.height, false}};
        Extent& across = wants[kAcross];
        if (control.kind == Kind::ComboBox && control.width > 0)
            across.hint = std::max(control.width, measured.width);
        else if (control.width > 0)
            across.hint = control.width;
        if (control.width > 0 || (control.kind == Kind::SpeedButton && !control.expand) ||
            control.kind == Kind::TreeView)
            across.most = across.hint;
        else
            across.expanding =
                control.expand || control.kind == Kind::Edit || control.kind == Kind::Memo;
        if (!control.expand && (control.kind == Kind::Label || control.kind == Kind::MonthCalendar))
            wants[kDown].most = kUnbounded;
        return wants;
    }

    // Every control of a sameWidth box as wide as the widest asks to be, and as high as it asks
    // or its least height.
    void FixSameWidth(const Node& box) {
        int widest = 0;
        for (const Cell& cell : box.cells)
            if (!IsBox(cell.node.kind)) widest = std::max(widest, Measured(cell.node).width);
        for (const Cell& cell : box.cells)
            if (!IsBox(cell.node.kind))
                sameWidth_[&cell.node] = {
                    widest, std::max(Measured(cell.node).height, cell.node.minHeight)};
    }

    std::vector<Track> LineTracks(const Node& line, int inner) {
        const int axis = MainAxis(line);
        std::vector<Track> tracks;
        for (const Cell& cell : line.cells) {
            if (cell.node.kind == Kind::Stretch) {
                tracks.push_back({0, kUnbounded, true, 1, true});
                continue;
            }
            const Extent& e = WantsOf(cell.node, inner)[axis];
            tracks.push_back({e.hint, e.most, e.expanding, 0, false});
        }
        return tracks;
    }

    Wants LineWants(const Node& line, int inner) {
        if (line.sameWidth) FixSameWidth(line);
        const int axis = MainAxis(line);
        Wants wants;
        wants[axis] = Sum(LineTracks(line, inner), inner);
        Track cross;
        for (const Cell& cell : line.cells)
            if (cell.node.kind != Kind::Stretch) Join(cross, WantsOf(cell.node, inner)[1 - axis]);
        wants[1 - axis] = {cross.hint, std::max(cross.most, cross.hint), cross.expanding};
        return wants;
    }

    // A grid's rows (down) or columns (across). A cell spanning several tracks that do not
    // fit it makes them longer as spare room would.
    std::vector<Track> GridTracks(const Node& grid, int axis, int inner) {
        const auto first = [axis](const Cell& c) { return axis == kAcross ? c.column : c.row; };
        const auto span = [axis](const Cell& c) {
            return axis == kAcross ? c.columnSpan : c.rowSpan;
        };
        std::size_t count = 0;
        for (const Cell& cell : grid.cells)
            if (cell.node.kind != Kind::Stretch)
                count = std::max(count, static_cast<std::size_t>(first(cell) + span(cell)));
        if (axis == kDown)
            for (int row : grid.stretchRows)
                count = std::max(count, static_cast<std::size_t>(row + 1));
        std::vector<Track> tracks(count, Track{0, 0, false, 0, true});
        if (axis == kDown)
            for (int row : grid.stretchRows) {
                tracks[row].stretch = 1;
                tracks[row].most = kUnbounded;
            }
        for (const Cell& cell : grid.cells)
            if (cell.node.kind != Kind::Stretch && span(cell) == 1)
                Join(tracks[first(cell)], WantsOf(cell.node, inner)[axis]);
        for (const Cell& cell : grid.cells) {
            if (cell.node.kind == Kind::Stretch || span(cell) == 1) continue;
            const auto begin = tracks.begin() + first(cell);
            std::vector<Track> spanned(begin, begin + span(cell));
            for (Track& t : spanned) t.empty = false;
            const int need = WantsOf(cell.node, inner)[axis].hint;
            const std::vector<Segment> shares = Share(spanned, inner, 0, need);
            int reached = inner * (span(cell) - 1);
            for (std::size_t i = 0; i < spanned.size(); ++i) {
                spanned[i].hint = shares[i].size;
                reached += shares[i].size;
            }
            // What no spanned track can take, the last one takes.
            spanned.back().hint += std::max(0, need - reached);
            for (Track& t : spanned) t.most = std::max(t.most, t.hint);
            std::copy(spanned.begin(), spanned.end(), begin);
        }
        return tracks;
    }

    const Measure& measure_;
    const LayoutMetrics& metrics_;
    std::unordered_map<const Node*, Wants> wants_;
    std::unordered_map<const Node*, Size> measured_;
    std::unordered_map<const Node*, Size> sameWidth_;
};

}  // namespace

FormLayout LayOut(const FormDesign& design, const Measure& measure, const LayoutMetrics& metrics) {
    Engine engine(measure, metrics);
    FormLayout layout;
    const Node& content = design.content;
    if (content.kind == Kind::Fixed) {
        layout.client = {design.width, design.height};
        for (const Cell& cell : content.cells) {
            if (IsBox(cell.node.kind))
                throw std::logic_error("a fixed form holds controls, each at its place");
            engine.PlaceControl(cell.node, cell.node.place, {}, layout.places);
        }
        return layout;
    }
    if (!IsLine(content.kind) && content.kind != Kind::Grid)
        throw std::logic_error("a form's content is a grid, a column, a row or a fixed box");
    const int margin = content.tight ? 0 : metrics.margin;
    const Wants& wants = engine.WantsOf(content, metrics.spacing);
    layout.client = {wants[kAcross].hint + 2 * margin, wants[kDown].hint + 2 * margin};
    engine.PlaceBox(content, {margin, margin, wants[kAcross].hint, wants[kDown].hint},
                    metrics.spacing, {}, layout.places);
    return layout;
}

}  // namespace ui
