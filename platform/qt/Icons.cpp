/*
 * Makes icons that produce their pictures on demand, and decodes PNG bytes held in memory.
 * DrawnIcon wraps the draw function in an icon engine, whose painting and size queries all go
 * through Picture. Even asking for a size therefore draws the picture, since its size is known
 * only from the result.
 */
#include "platform/qt/Icons.h"

#include <QBuffer>
#include <QByteArray>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <utility>

namespace platform::qt {

namespace {

// Keeps one picture per state at the size the draw function gives; other sizes are scaled from it
// on each request and not kept.
class DrawnIconEngine : public QIconEngine {
  public:
    explicit DrawnIconEngine(std::function<QImage(bool)> draw) : draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const QPixmap& whole = Picture(mode);
        if (size.isEmpty() || whole.size() == size) return whole;
        return whole.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const QSize whole = Picture(mode).size();
        // Never reports more than the picture's own size: a 16 by 16 picture gives 16 by 16 for 24
        // by 24, but 12 by 12 for 12 by 20.
        return whole.width() <= size.width() && whole.height() <= size.height()
                   ? whole
                   : whole.scaled(size, Qt::KeepAspectRatio);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State) override {
        return {Picture(mode).size()};
    }
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("ht527x-drawn"); }
    // The copy takes along the pictures made so far; afterwards each engine fills its own.
    QIconEngine* clone() const override { return new DrawnIconEngine(*this); }

  private:
    const QPixmap& Picture(QIcon::Mode mode) {
        const bool enabled = mode != QIcon::Disabled;
        QPixmap& picture = enabled ? normal_ : disabled_;
        // A null pixmap marks a picture not yet made, so a draw function that returns a null image
        // is called again next time.
        if (picture.isNull()) picture = QPixmap::fromImage(draw_(enabled));
        return picture;
    }

    std::function<QImage(bool)> draw_;
    QPixmap normal_;
    QPixmap disabled_;
};

}  // namespace

QIcon DrawnIcon(std::function<QImage(bool enabled)> draw) {
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnIconEngine(std::move(draw)));
}

QImage PngFromData(const std::vector<unsigned char>& png) {
    QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    // The buffer only points at bytes, which must outlive it; the reader opens it.
    QBuffer buffer(&bytes);
    // Without automatic detection the reader goes straight to the built-in PNG handler;
    // with it, every image format plugin would be loaded first to be asked about the bytes.
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace platform::qt
