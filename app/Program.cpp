#include "app/Program.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/Forms.h"
#include "app/Main.h"
#include "link/Modbus.h"
#include "platform/Dialogs.h"
#include "platform/qt/Guard.h"
#include "platform/qt/QtPlatform.h"
#include "sim/InProcessLine.h"

// The resource of a static library is linked in only when named; this names it (outside any
// namespace, as Qt requires).
static void LoadIconResource() {
    Q_INIT_RESOURCE(ht527x);
}

namespace app {

namespace {

// Ends the message loop when the main window closes, whatever other window is still open.
class MainWindowWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

// Milliseconds since this process started: from HT527X_LAUNCH_NS (wall clock, set by the
// measuring script just before the start) when given, else from the kernel's start time.
double MillisecondsSinceStart() {
    if (const char* launch = std::getenv("HT527X_LAUNCH_NS")) {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return static_cast<double>(now - std::stoll(launch)) / 1e6;
    }
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    // Field 22 (start time in clock ticks after boot) counts from after the command name.
    std::size_t pos = stat.rfind(')');
    long long startTicks = 0;
    int field = 2;
    for (std::size_t i = pos + 1; i < stat.size() && field < 22; ++i) {
        if (stat[i] == ' ' && ++field == 22) startTicks = std::atoll(stat.c_str() + i + 1);
    }
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9 -
            static_cast<double>(startTicks) / ticks) *
           1000.0;
}

std::string PeakMemoryKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::to_string(std::atoll(line.c_str() + 6));
    }
    return "?";
}

// Start-up measurement: reports once the main window has painted, then ends the loop.
class ShownReporter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("startup_ms=%.1f\npeak_rss_kb=%s\n", MillisecondsSinceStart(),
                            PeakMemoryKb().c_str());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool reported_ = false;
};

// Start-up check for scripts: reads the block START:COUNT once through the link as a dialog
// would, prints the outcome and the values, and ends the program. Any message box is written
// to standard error and answered at once, since nobody is there to close it.
// The wait of that read: the longest any window allows.
constexpr std::uint32_t kReadOnceWaitMs = 1000;

void ReadOnceAndQuit(const std::string& block) {
    const std::size_t colon = block.find(':');
    const int start = std::atoi(block.c_str());
    const int count = colon == std::string::npos ? 1 : std::atoi(block.c_str() + colon + 1);
    platform::SetMessageBoxBody(nullptr);
    const ReadOutcome outcome =
        ReadExchange(start, count, device::BlockType(start), kReadOnceWaitMs);
    static constexpr const char* kOutcomes[] = {"port not open", "too few bytes", "rejected",
                                                "stored"};
    std::printf("read %d x%d: %s", start, count, kOutcomes[static_cast<int>(outcome)]);
    if (outcome == ReadOutcome::Stored)
        for (int i = 0; i < count; ++i) std::printf(" %u", registerImage.Value(start + i));
    std::printf("\n");
    std::fflush(stdout);
    QCoreApplication::quit();
}

}  // namespace

void InstallApplicationIcon() {
    LoadIconResource();
    QApplication::setWindowIcon(QIcon(kIconResource));
}

int RunProgram(int& argc, char** argv) {
    // A port mapped to "sim" reaches this display inside the tool. It lives as long as the
    // process, like the port, which the program never closes. Installed first, so that
    // --list-ports finds it.
    static sim::Display simulatedDisplay;
    sim::InstallInProcessLine(simulatedDisplay);
    if (const std::optional<int> status = RunCommandLine(argc, argv, std::cout, std::cerr))
        return *status;
    std::unique_ptr<QApplication> application;
    try {
        application = std::make_unique<QApplication>(argc, argv);
        InstallApplicationIcon();
        platform::qt::InstallQtPlatform();
        platform::qt::SetApplicationTitle(kApplicationTitle);
        CreateForms();

        application->setQuitOnLastWindowClosed(false);
        MainWindowWatch watch;
        Form1->installEventFilter(&watch);
        ShownReporter reporter;
        const char* measure = std::getenv("HT527X_EXIT_WHEN_SHOWN");
        if (measure && std::string(measure) == "1") Form1->installEventFilter(&reporter);
        if (const char* block = std::getenv("HT527X_READ_AND_EXIT"))
            QTimer::singleShot(0, qApp, [block = std::string(block)] {
                platform::qt::RunGuarded([&] { ReadOnceAndQuit(block); });
            });
        Form1->show();
        application->exec();
    } catch (...) {
        platform::qt::ShowCurrentException();
    }
    if (application) {
        DestroyForms();
        platform::qt::RemoveQtPlatform();
    }
    return 0;
}

}  // namespace app
