#include "app/Program.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/Forms.h"
#include "app/Main.h"
#include "link/Modbus.h"
#include "platform/Dialogs.h"
#include "platform/qt/FirstPaint.h"
#include "platform/qt/Guard.h"
#include "platform/qt/Icons.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/WindowStyle.h"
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
    QApplication::setWindowIcon(platform::qt::PngIcon(kIconResource));
}

void PrepareApplication() {
    platform::qt::InstallWindowStyle();
    InstallApplicationIcon();
    QGuiApplication::setDesktopFileName(kDesktopEntry);
    platform::qt::SetApplicationTitle(kApplicationTitle);
}

void TraceLink(const std::string& path) {
    modbusLink().SetTrace(path.empty() ? nullptr : modbus::TraceToFile(path, "ht527x", std::cerr));
}

int RunProgram(int& argc, char** argv) {
    // A port mapped to "sim" reaches this display inside the tool. It lives as long as the
    // process, like the port, which the program never closes. Installed first, so that
    // --list-ports finds it.
    static sim::Display simulatedDisplay;
    sim::InstallInProcessLine(simulatedDisplay);
    std::string tracePath;
    if (const std::optional<int> status =
            RunCommandLine(argc, argv, std::cout, std::cerr, &tracePath))
        return *status;
    TraceLink(tracePath);
    std::unique_ptr<QApplication> application;
    try {
        application = std::make_unique<QApplication>(argc, argv);
        PrepareApplication();
        platform::qt::InstallQtPlatform();
        CreateForms();

        application->setQuitOnLastWindowClosed(false);
        MainWindowWatch watch;
        Form1->installEventFilter(&watch);
        const char* measure = std::getenv("HT527X_EXIT_WHEN_SHOWN");
        if (measure && std::string(measure) == "1") platform::qt::ReportFirstPaint(Form1);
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
