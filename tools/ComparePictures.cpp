// Compares two pictures of one window pixel by pixel: prints the share of pixels that differ
// (all of them when the sizes differ) and exits 1 when it is above the limit given in percent
// (default 1), 2 when a picture cannot be read.
//   compare_pictures OLD.png NEW.png [limit-percent]
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: compare_pictures OLD.png NEW.png [limit-percent]\n");
        return 2;
    }
    const QImage old = QImage(argv[1]).convertToFormat(QImage::Format_ARGB32);
    const QImage now = QImage(argv[2]).convertToFormat(QImage::Format_ARGB32);
    if (old.isNull() || now.isNull()) {
        std::fprintf(stderr, "compare_pictures: cannot read %s\n",
                     old.isNull() ? argv[1] : argv[2]);
        return 2;
    }
    const double limit = argc > 3 ? std::atof(argv[3]) : 1.0;
    long differing = 0;
    long total = static_cast<long>(old.width()) * old.height();
    if (old.size() != now.size()) {
        differing = total = std::max(total, static_cast<long>(now.width()) * now.height());
    } else {
        for (int y = 0; y < old.height(); ++y)
            for (int x = 0; x < old.width(); ++x)
                if (old.pixel(x, y) != now.pixel(x, y)) ++differing;
    }
    const double percent = total > 0 ? 100.0 * static_cast<double>(differing) / total : 0.0;
    std::printf("%ldx%ld -> %dx%d: %ld of %ld pixels differ (%.2f%%)\n",
                static_cast<long>(old.width()), static_cast<long>(old.height()), now.width(),
                now.height(), differing, total, percent);
    return percent <= limit ? 0 : 1;
}
