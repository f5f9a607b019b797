/*
 * Paints the small button pictures as vector shapes on a 16 by 16 grid and keeps the finished
 * bitmaps. GlyphPicture looks up a glyph and its state; on a miss it clears a bitmap to
 * transparent, has Draw compose the glyph from the shape helpers, and for a disabled button
 * recolours the result with MakeDisabled. The helpers keep no state, so the order of calls in Draw
 * alone decides what lies on top. The cache has no lock, so calls belong on one thread, and GDI+
 * must have been started before the first one.
 */
#include "platform/win32/Glyphs.h"

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace platform::win32 {

namespace {

using Gdiplus::Color;
using Gdiplus::Graphics;
using Gdiplus::PointF;
using Gdiplus::RectF;

// Alpha is fixed at 255, and each channel must be 0 to 255 because the casts keep only the low
// eight bits.
Color Rgb(int r, int g, int b) {
    return Color(255, static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
}

// Lets the line caps be chosen where the pen is made; the helpers then pass the address of the
// inner GDI+ pen to the drawing calls.
struct Pen {
    Gdiplus::Pen pen;
    Pen(Color colour, float width, bool round = false) : pen(colour, width) {
        if (round) pen.SetLineCap(Gdiplus::LineCapRound, Gdiplus::LineCapRound, Gdiplus::DashCapRound);
    }
};

// A round cap reaches half the width past each end, so a 1.4 wide line grows by 0.7 at both.
// Strokes that must stop at their coordinates pass false.
void Line(Graphics& g, Color colour, float width, PointF a, PointF b, bool round = true) {
    Pen p(colour, width, round);
    g.DrawLine(&p.pen, a, b);
}

void Disc(Graphics& g, Color colour, PointF centre, float rx, float ry) {
    Gdiplus::SolidBrush brush(colour);
    g.FillEllipse(&brush, centre.X - rx, centre.Y - ry, 2 * rx, 2 * ry);
}

// Either colour may be null to leave that part out. The outline comes second because it straddles
// the edge, and the fill would otherwise cover its inner half.
void Box(Graphics& g, const Color* fill, const Color* outline, RectF r, float width = 1) {
    if (fill) {
        Gdiplus::SolidBrush brush(*fill);
        g.FillRectangle(&brush, r);
    }
    if (outline) {
        Pen p(*outline, width);
        g.DrawRectangle(&p.pen, r);
    }
}

// The points need not repeat the first one, since GDI+ closes the figure itself. Fill goes before
// outline, as in Box.
void Polygon(Graphics& g, const Color* fill, const Color* outline, std::vector<PointF> points,
             float width = 1) {
    if (fill) {
        Gdiplus::SolidBrush brush(*fill);
        g.FillPolygon(&brush, points.data(), static_cast<INT>(points.size()));
    }
    if (outline) {
        Pen p(*outline, width, true);
        p.pen.SetLineJoin(Gdiplus::LineJoinRound);
        g.DrawPolygon(&p.pen, points.data(), static_cast<INT>(points.size()));
    }
}

// The head is a triangle: its tip lies 1.5 beyond the end of the shaft, its other corners 4.5 back
// at 0.6 radians either side. From (8, 1.5) to (8, 9) the angle is a quarter turn, which points
// down because y grows downwards, so the tip is (8, 10.5) and the corners are about (5.5, 5.3) and
// (10.5, 5.3).
void Arrow(Graphics& g, PointF from, PointF to, Color colour) {
    Line(g, colour, 2.2f, from, to);
    const double angle = std::atan2(to.Y - from.Y, to.X - from.X);
    const double head = 4.5;
    const auto at = [&](double dx, double dy) {
        return PointF(static_cast<float>(to.X + dx), static_cast<float>(to.Y + dy));
    };
    Polygon(g, &colour, nullptr,
            {at(std::cos(angle) * 1.5, std::sin(angle) * 1.5),
             at(-std::cos(angle - 0.6) * head, -std::sin(angle - 0.6) * head),
             at(-std::cos(angle + 0.6) * head, -std::sin(angle + 0.6) * head)});
}

// The PC end of a transfer, under the arrow of Read and Send.
void Tray(Graphics& g, Color outline) {
    const Color fill = Rgb(220, 220, 220);
    Box(g, &fill, &outline, RectF(2.5f, 11.5f, 11, 3));
}

// Expects a cleared surface, as a glyph paints only its own shapes and leaves the rest
// transparent. Coordinates are pixels of the 16 by 16 picture.
void Draw(Graphics& g, ui::Glyph glyph) {
    const Color dark = Rgb(40, 40, 60);
    switch (glyph) {
        case ui::Glyph::Connection: {
            const Color shell = Rgb(90, 130, 200);
            Polygon(g, &shell, &dark, {{1.5f, 4.5f}, {14.5f, 4.5f}, {12.5f, 11.5f}, {3.5f, 11.5f}});
            const Color pin = Rgb(250, 220, 90);
            // Two staggered rows: five pins at x = 4, 6, 8, 10, 12 and four between them at 5, 7,
            // 9, 11.
            for (int i = 0; i < 5; ++i) Disc(g, pin, PointF(4.0f + i * 2, 7), 0.9f, 0.9f);
            for (int i = 0; i < 4; ++i) Disc(g, pin, PointF(5.0f + i * 2, 9.5f), 0.9f, 0.9f);
            break;
        }
        case ui::Glyph::Display: {
            const Color face = Rgb(30, 30, 30);
            Box(g, &face, &dark, RectF(0.5f, 3.5f, 15, 9));
            const Color red = Rgb(255, 60, 40);
            // Each digit is three bars joined by a stroke on the right, which reads as a 3; they
            // start at x = 3 and x = 9.
            for (int digit = 0; digit < 2; ++digit) {
                const float x = 3.0f + digit * 6;
                Line(g, red, 1.4f, {x, 5.5f}, {x + 3, 5.5f}, false);
                Line(g, red, 1.4f, {x, 8}, {x + 3, 8}, false);
                Line(g, red, 1.4f, {x, 10.5f}, {x + 3, 10.5f}, false);
                Line(g, red, 1.4f, {x + 3, 5.5f}, {x + 3, 10.5f}, false);
            }
            break;
        }
        case ui::Glyph::Clock: {
            const Color face = Rgb(250, 250, 235);
            Gdiplus::SolidBrush brush(face);
            g.FillEllipse(&brush, RectF(1.5f, 1.5f, 13, 13));
            Pen rim(dark, 1.2f);
            g.DrawEllipse(&rim.pen, RectF(1.5f, 1.5f, 13, 13));
            const Color hands = Rgb(20, 20, 120);
            Line(g, hands, 1.6f, {8, 8}, {8, 4});
            Line(g, hands, 1.6f, {8, 8}, {11, 9.5f});
            break;
        }
        case ui::Glyph::Brightness:
            // Eight rays, 45 degrees apart, run from radius 5 to 7. Their round caps reach in to
            // 4.3, which leaves a gap around the disc of radius 3.6.
            for (int i = 0; i < 8; ++i) {
                const double a = i * std::numbers::pi / 4;
                Line(g, Rgb(230, 150, 0), 1.4f,
                     {static_cast<float>(8 + std::cos(a) * 5), static_cast<float>(8 + std::sin(a) * 5)},
                     {static_cast<float>(8 + std::cos(a) * 7), static_cast<float>(8 + std::sin(a) * 7)});
            }
            Disc(g, Rgb(255, 200, 20), {8, 8}, 3.6f, 3.6f);
            break;
        case ui::Glyph::Status: {
            const Color white = Rgb(255, 255, 255);
            Box(g, &white, &dark, RectF(1.5f, 1.5f, 13, 13));
            const Color tick = Rgb(0, 140, 40);
            Line(g, tick, 1.8f, {3.5f, 8}, {6.5f, 11.5f});
            Line(g, tick, 1.8f, {6.5f, 11.5f}, {12.5f, 4});
            break;
        }
        case ui::Glyph::Devices: {
            // The connecting lines come first so that the boxes, drawn afterwards, cover their
            // ends.
            Line(g, dark, 1.2f, {8, 5}, {8, 9}, false);
            Line(g, dark, 1.2f, {3, 9}, {13, 9}, false);
            Line(g, dark, 1.2f, {3, 9}, {3, 11}, false);
            Line(g, dark, 1.2f, {13, 9}, {13, 11}, false);
            const Color green = Rgb(90, 160, 90);
            const Color blue = Rgb(90, 130, 200);
            Box(g, &green, &dark, RectF(5.5f, 0.5f, 5, 4.5f), 1.2f);
            Box(g, &blue, &dark, RectF(0.5f, 11, 5, 4.5f), 1.2f);
            Box(g, &blue, &dark, RectF(10.5f, 11, 5, 4.5f), 1.2f);
            break;
        }
        case ui::Glyph::Read:
            Tray(g, dark);
            Arrow(g, {8, 1.5f}, {8, 9}, Rgb(0, 140, 40));
            break;
        case ui::Glyph::Send:
            Tray(g, dark);
            Arrow(g, {8, 10}, {8, 2.5f}, Rgb(30, 80, 200));
            break;
        case ui::Glyph::Close: {
            const Color red = Rgb(200, 30, 30);
            Line(g, red, 2.6f, {3.5f, 3.5f}, {12.5f, 12.5f});
            Line(g, red, 2.6f, {12.5f, 3.5f}, {3.5f, 12.5f});
            break;
        }
        case ui::Glyph::Sync: {
            const Color blue = Rgb(30, 80, 200);
            Pen arc(blue, 2, true);
            // Angles run clockwise from the x axis here, counter-clockwise where the windows
            // were first drawn: the same arcs are 30..180 and 210..360 counter-clockwise.
            g.DrawArc(&arc.pen, RectF(2.5f, 2.5f, 11, 11), -180, 150);
            g.DrawArc(&arc.pen, RectF(2.5f, 2.5f, 11, 11), 0, 150);
            // Each short arrow starts near the clockwise end of its arc, about (12.8, 5.3) for the
            // first. The second is the first turned half round the centre: (12.3, 5.8) becomes
            // (3.7, 10.2).
            Arrow(g, {12.3f, 5.8f}, {13.2f, 8.5f}, blue);
            Arrow(g, {3.7f, 10.2f}, {2.8f, 7.5f}, blue);
            break;
        }
        case ui::Glyph::Calibrate: {
            Line(g, dark, 1, {1.5f, 1}, {1.5f, 14.5f}, false);
            Line(g, dark, 1, {1.5f, 14.5f}, {15, 14.5f}, false);
            Line(g, Rgb(30, 80, 200), 1.6f, {2.5f, 13}, {14.5f, 2.5f}, false);
            const Color red = Rgb(220, 40, 40);
            // Both dots sit on the blue line: at x = 5 it passes y = 10.8, at x = 12 y = 4.7. Move
            // them together with it.
            Disc(g, red, {5, 10.8f}, 1.8f, 1.8f);
            Disc(g, red, {12, 4.7f}, 1.8f, 1.8f);
            break;
        }
        case ui::Glyph::Info: {
            Gdiplus::SolidBrush blue(Rgb(30, 80, 200));
            g.FillEllipse(&blue, RectF(1, 1, 14, 14));
            const Color white = Rgb(255, 255, 255);
            Disc(g, white, {8, 4.6f}, 1.3f, 1.3f);
            Box(g, &white, nullptr, RectF(7, 6.8f, 2, 6));
            break;
        }
        case ui::Glyph::Previous:
        case ui::Glyph::Next: {
            std::vector<PointF> tip{{3.5f, 8}, {11.5f, 2.5f}, {11.5f, 13.5f}};
            // Next is Previous mirrored about x = 8, so the tip goes from 3.5 to 12.5 and the base
            // from 11.5 to 4.5.
            if (glyph == ui::Glyph::Next)
                for (PointF& p : tip) p.X = 16 - p.X;
            const Color white = Rgb(255, 255, 255);
            const Color edge = Rgb(20, 40, 110);
            Polygon(g, &white, &edge, tip, 1.2f);
            break;
        }
        case ui::Glyph::None:
            break;
    }
}

// The disabled state: the picture in pale grey.
void MakeDisabled(Gdiplus::Bitmap& bitmap) {
    for (UINT y = 0; y < bitmap.GetHeight(); ++y)
        for (UINT x = 0; x < bitmap.GetWidth(); ++x) {
            Color px;
            bitmap.GetPixel(static_cast<INT>(x), static_cast<INT>(y), &px);
            // The weights add up to 32, so grey stays within 0 to 255 and level within 128 to 213.
            // The green (0, 140, 40) gives grey 76 and level 153. Alpha drops to three quarters,
            // 255 to 191, and transparent pixels stay transparent.
            const int grey = (px.GetR() * 11 + px.GetG() * 16 + px.GetB() * 5) / 32;
            const auto level = static_cast<BYTE>(128 + grey / 3);
            bitmap.SetPixel(static_cast<INT>(x), static_cast<INT>(y),
                            Color(static_cast<BYTE>(px.GetA() * 3 / 4), level, level, level));
        }
}

}  // namespace

Gdiplus::Bitmap* GlyphPicture(ui::Glyph glyph, bool enabled) {
    if (glyph == ui::Glyph::None) return nullptr;
    static std::map<std::pair<ui::Glyph, bool>, std::unique_ptr<Gdiplus::Bitmap>> drawn;
    // Indexing adds an empty pointer for a new key, so a null picture means it is not drawn yet.
    auto& picture = drawn[{glyph, enabled}];
    if (!picture) {
        // Draw's coordinates are fixed and no scaling is set, so kGlyphSize cannot change without
        // them.
        picture = std::make_unique<Gdiplus::Bitmap>(kGlyphSize, kGlyphSize, PixelFormat32bppARGB);
        {
            // The inner scope ends the Graphics before MakeDisabled reads and writes the bitmap's
            // pixels.
            Graphics g(picture.get());
            g.Clear(Color(0, 0, 0, 0));
            g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            Draw(g, glyph);
        }
        if (!enabled) MakeDisabled(*picture);
    }
    // The cache keeps ownership; callers must not delete the picture.
    return picture.get();
}

}  // namespace platform::win32
