/*
 * Paints the button pictures with QPainter and wraps them as two-state icons. GlyphIcon hands
 * DrawnIcon a function that calls GlyphImage when a state is needed; GlyphImage draws on a
 * transparent square through DrawGlyph and, for a disabled button, sends the result through
 * Disabled. The shapes use fixed coordinates in a 16 by 16 square with y growing downwards, so
 * changing kGlyphSize alone would not scale them. Nothing is kept here between calls.
 */
#include "platform/qt/Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTransform>
#include <cmath>

#include "platform/qt/Icons.h"

namespace platform::qt {

namespace {

// The head is a triangle turned to the direction of the line: its point lies 1.5 beyond to, its
// two back corners 4.5 behind to, 0.6 radians to either side. For (8, 1.5) to (8, 9) the angle is
// a quarter turn, the point is (8, 10.5) and the corners are about (5.5, 5.3) and (10.5, 5.3).
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& colour) {
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double head = 4.5;
    QPolygonF tip;
    tip << to + QPointF(std::cos(angle) * 1.5, std::sin(angle) * 1.5)
        << to - QPointF(std::cos(angle - 0.6) * head, std::sin(angle - 0.6) * head)
        << to - QPointF(std::cos(angle + 0.6) * head, std::sin(angle + 0.6) * head);
    // Without an outline the head keeps its computed size. The painter is left with no pen and
    // this brush, so whatever is drawn next must set its own.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(tip);
}

// The PC end of a transfer, under the arrow of Read and Send.
void Tray(QPainter& p, const QColor& outline) {
    // A pen 1 wide centred on a half coordinate covers whole pixels, 2 to 3 for x = 2.5, so the
    // edge stays sharp under antialiasing.
    p.setPen(QPen(outline, 1));
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(QRectF(2.5, 11.5, 11, 3));
}

// Pen and brush carry over from one shape to the next, so each case that draws sets its own pen
// first and changes the brush where a fill differs. A value without a case would leave the picture
// transparent.
void DrawGlyph(QPainter& p, Glyph glyph) {
    const QColor dark(40, 40, 60);
    switch (glyph) {
        case Glyph::Connection: {
            QPolygonF shell;
            shell << QPointF(1.5, 4.5) << QPointF(14.5, 4.5) << QPointF(12.5, 11.5)
                  << QPointF(3.5, 11.5);
            p.setPen(QPen(dark, 1));
            p.setBrush(QColor(90, 130, 200));
            p.drawPolygon(shell);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 220, 90));
            // Two staggered rows: five dots at x = 4 to 12, then four at x = 5 to 11, each under a
            // gap of the row above.
            for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(4 + i * 2, 7), 0.9, 0.9);
            for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(5 + i * 2, 9.5), 0.9, 0.9);
            break;
        }
        case Glyph::Display: {
            p.setPen(QPen(dark, 1));
            p.setBrush(QColor(30, 30, 30));
            p.drawRect(QRectF(0.5, 3.5, 15, 9));
            p.setPen(QPen(QColor(255, 60, 40), 1.4));
            // Each digit is a 3: three bars joined by a stroke on the right. The first spans x = 3
            // to 6, the second 9 to 12.
            for (int digit = 0; digit < 2; ++digit) {
                const double x = 3 + digit * 6;
                p.drawLine(QPointF(x, 5.5), QPointF(x + 3, 5.5));
                p.drawLine(QPointF(x, 8), QPointF(x + 3, 8));
                p.drawLine(QPointF(x, 10.5), QPointF(x + 3, 10.5));
                p.drawLine(QPointF(x + 3, 5.5), QPointF(x + 3, 10.5));
            }
            break;
        }
        case Glyph::Clock:
            p.setPen(QPen(dark, 1.2));
            p.setBrush(QColor(250, 250, 235));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(QColor(20, 20, 120), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 8), QPointF(8, 4));
            p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
            break;
        case Glyph::Brightness:
            p.setPen(QPen(QColor(230, 150, 0), 1.4, Qt::SolidLine, Qt::RoundCap));
            // Eight rays 45 degrees apart, running from 5 to 7 units from the centre (8, 8); the
            // first goes from (13, 8) to (15, 8). The disc drawn afterwards has radius 3.6, which
            // leaves a gap inside the rays.
            for (int i = 0; i < 8; ++i) {
                const double a = i * M_PI / 4;
                p.drawLine(QPointF(8 + std::cos(a) * 5, 8 + std::sin(a) * 5),
                           QPointF(8 + std::cos(a) * 7, 8 + std::sin(a) * 7));
            }
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 200, 20));
            p.drawEllipse(QPointF(8, 8), 3.6, 3.6);
            break;
        case Glyph::Status:
            p.setPen(QPen(dark, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(QColor(0, 140, 40), 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3.5, 8), QPointF(6.5, 11.5));
            p.drawLine(QPointF(6.5, 11.5), QPointF(12.5, 4));
            break;
        case Glyph::Devices:
            p.setPen(QPen(dark, 1.2));
            p.drawLine(QPointF(8, 5), QPointF(8, 9));
            p.drawLine(QPointF(3, 9), QPointF(13, 9));
            p.drawLine(QPointF(3, 9), QPointF(3, 11));
            p.drawLine(QPointF(13, 9), QPointF(13, 11));
            p.setBrush(QColor(90, 160, 90));
            p.drawRect(QRectF(5.5, 0.5, 5, 4.5));
            p.setBrush(QColor(90, 130, 200));
            p.drawRect(QRectF(0.5, 11, 5, 4.5));
            p.drawRect(QRectF(10.5, 11, 5, 4.5));
            break;
        case Glyph::Read:
            Tray(p, dark);
            // The point of this head reaches y = 10.5, just above the tray's outline, which starts
            // at 11.
            Arrow(p, QPointF(8, 1.5), QPointF(8, 9), QColor(0, 140, 40));
            break;
        case Glyph::Send:
            Tray(p, dark);
            Arrow(p, QPointF(8, 10), QPointF(8, 2.5), QColor(30, 80, 200));
            break;
        case Glyph::Close:
            p.setPen(QPen(QColor(200, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
        case Glyph::Sync: {
            p.setPen(QPen(QColor(30, 80, 200), 2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arcs cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30 degrees for
            // the arrow heads.
            p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 150 * 16);
            p.drawArc(QRectF(2.5, 2.5, 11, 11), 210 * 16, 150 * 16);
            // Both arrows point clockwise across the gaps. The second is the first turned half
            // round (8, 8), so each coordinate is 16 minus its partner: 12.3 becomes 3.7. Move
            // them together.
            Arrow(p, QPointF(12.3, 5.8), QPointF(13.2, 8.5), QColor(30, 80, 200));
            Arrow(p, QPointF(3.7, 10.2), QPointF(2.8, 7.5), QColor(30, 80, 200));
            break;
        }
        case Glyph::Calibrate:
            p.setPen(QPen(dark, 1));
            p.drawLine(QPointF(1.5, 1), QPointF(1.5, 14.5));
            p.drawLine(QPointF(1.5, 14.5), QPointF(15, 14.5));
            p.setPen(QPen(QColor(30, 80, 200), 1.6));
            p.drawLine(QPointF(2.5, 13), QPointF(14.5, 2.5));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(220, 40, 40));
            // Both dots are centred on the sloping line: at x = 5 it is at about y = 10.8, at x =
            // 12 about 4.7.
            p.drawEllipse(QPointF(5, 10.8), 1.8, 1.8);
            p.drawEllipse(QPointF(12, 4.7), 1.8, 1.8);
            break;
        case Glyph::Info:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 80, 200));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(8, 4.6), 1.3, 1.3);
            p.drawRect(QRectF(7, 6.8, 2, 6));
            break;
        case Glyph::Previous:
        case Glyph::Next: {
            QPolygonF tip;
            tip << QPointF(3.5, 8) << QPointF(11.5, 2.5) << QPointF(11.5, 13.5);
            // The transform maps x to 16 - x and keeps y, so the point moves from 3.5 to 12.5 and
            // one outline serves both directions.
            if (glyph == Glyph::Next) tip = QTransform(-1, 0, 0, 1, 16, 0).map(tip);
            // White with a dark edge: it stands out on the calendar's coloured bar and on a
            // plain button alike.
            p.setPen(QPen(QColor(20, 40, 110), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::white);
            p.drawPolygon(tip);
            break;
        }
        case Glyph::None:
            break;
    }
}

// The disabled state: the picture in pale grey, as the windows show a disabled glyph.
QImage Disabled(const QImage& normal) {
    // This format stores colours not multiplied by alpha; otherwise the half-transparent edge
    // pixels would count as darker than they are. It also gives the 32-bit pixels that the QRgb
    // cast below relies on.
    QImage grey = normal.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb px = line[x];
            // Grey 0 to 255 is squeezed into 128 to 213, so black turns mid-grey and white light
            // grey. Alpha drops to three quarters, 255 to 191, and clear pixels stay clear.
            const int level = 128 + qGray(px) / 3;
            line[x] = qRgba(level, level, level, qAlpha(px) * 3 / 4);
        }
    }
    return grey;
}

}  // namespace

QImage GlyphImage(Glyph glyph, bool enabled) {
    QImage image(kGlyphSize, kGlyphSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, and so ends the painting, before the image is
        // converted or returned.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        DrawGlyph(p, glyph);
    }
    return enabled ? image : Disabled(image);
}

QIcon GlyphIcon(Glyph glyph) {
    // The glyph is captured by value because the function runs after this call has returned.
    return DrawnIcon([glyph](bool enabled) { return GlyphImage(glyph, enabled); });
}

}  // namespace platform::qt
