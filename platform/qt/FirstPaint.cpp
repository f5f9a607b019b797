/*
 * Measures how long the process took to its window's first paint and how much memory it had used
 * by then. ReportFirstPaint puts an event filter on the window; the first paint event queues a
 * callback that prints both figures and quits the message loop.
 */
#include "platform/qt/FirstPaint.h"

#include "platform/ui/Toolkit.h"

#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::qt {

namespace {

// Reports once, after the paint has been handled, then quits.
class FirstPaintReporter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            // Set at once, since further paints may come before the queued callback runs. The
            // filter sees the event before the window does, hence the zero timer.
            reported_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("startup_ms=%.1f\npeak_rss_kb=%ld\n", MillisecondsSinceLaunch(),
                            PeakMemoryKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool reported_ = false;
};

}  // namespace

double MillisecondsSinceLaunch() {
    if (const std::optional<double> noted = ui::MillisecondsSinceNotedLaunch()) return *noted;
    std::ifstream statFile("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // Field 22 (start time in clock ticks after boot) counts from after the command name.
    const std::size_t pos = stat.rfind(')');
    long long startTicks = 0;
    // The name before ')' is field 2, and each space after it starts the next field, so the
    // twentieth space leads to field 22.
    int field = 2;
    for (std::size_t i = pos + 1; i < stat.size() && field < 22; ++i) {
        if (stat[i] == ' ' && ++field == 22) startTicks = std::atoll(stat.c_str() + i + 1);
    }
    timespec boot{};
    // Start ticks count time spent suspended, and so does this clock. At 100 ticks a second,
    // 500000 ticks and a clock of 5000.25 s give 250 ms.
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9 -
            static_cast<double>(startTicks) / ticks) *
           1000.0;
}

long PeakMemoryKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // atol skips the blanks after the colon and stops before the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

void ReportFirstPaint(QWidget* window) {
    // The window is the filter's parent and deletes it.
    window->installEventFilter(new FirstPaintReporter(window));
}

}  // namespace platform::qt
