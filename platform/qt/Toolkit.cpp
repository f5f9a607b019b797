// The toolkit realised with Qt 6 Widgets: StartToolkit for a program linked with this folder.
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/FirstPaint.h"
#include "platform/qt/FormPeer.h"
#include "platform/qt/Icons.h"
#include "platform/qt/Native.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/WindowStyle.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Toolkit.h"

namespace platform::qt {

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

// Whether Qt is told which platform to use: the environment, or -platform on the command line.
bool PlatformChosen(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// What Qt says while it starts: held back, and said only if it starts, since a platform that
// fails ends in Qt's fatal message, which is turned into the program's own line.
struct StartMessages {
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static inline const ui::ApplicationInfo* info = nullptr;
    static inline QtMessageHandler previous = nullptr;
    static inline std::vector<Held> held;
    static inline QString firstWarning;

    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            // "could not connect to display :9" is in the first warning before the fatal message.
            const QString reason = firstWarning.isEmpty() ? text.section('\n', 0, 0) : firstWarning;
            ui::NoWindowSystem(*info, "the window system cannot be reached (" +
                                      reason.trimmed().toStdString() + ")");
        }
        // The first warning names the cause; the plugin's own warnings follow it.
        if (type != QtDebugMsg && firstWarning.isEmpty()) firstWarning = text;
        held.push_back({type, QByteArray(context.category ? context.category : ""), text});
    }

    static void Release() {
        qInstallMessageHandler(previous);
        for (const Held& message : held) {
            const QMessageLogContext context(nullptr, 0, nullptr,
                                             message.category.isEmpty() ? nullptr
                                                                        : message.category.constData());
            qt_message_output(message.type, context, message.text);
        }
        held.clear();
    }
};

QApplication* StartApplication(int& argc, char** argv, const ui::ApplicationInfo& info) {
    if (!PlatformChosen(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        ui::NoWindowSystem(info, "no window system to show the windows on: neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set");
    StartMessages::info = &info;
    StartMessages::previous = qInstallMessageHandler(StartMessages::Handle);
    auto* application = new QApplication(argc, argv);
    StartMessages::Release();
    return application;
}

class QtToolkit final : public ui::Toolkit {
  public:
    QtToolkit(int& argc, char** argv, const ui::ApplicationInfo& info)
        : application_(StartApplication(argc, argv, info)) {
        InstallWindowStyle();
        const std::vector<unsigned char> icon(info.icon.begin(), info.icon.end());
        if (!icon.empty())
            QApplication::setWindowIcon(DrawnIcon([icon](bool) { return PngFromData(icon); }));
        QGuiApplication::setDesktopFileName(ToQtString(info.desktopEntry));
        ui::SetApplicationTitle(info.title);
        application_->setQuitOnLastWindowClosed(false);
        InstallQtPlatform();
        ui::SetToolkit(this);
    }

    ~QtToolkit() override {
        ui::SetToolkit(nullptr);
        RemoveQtPlatform();
    }

    std::unique_ptr<ui::FormPeer> BuildForm(const ui::FormDesign& design,
                                            ui::FormEvents& events) override {
        return std::make_unique<QtFormPeer>(design, events);
    }

    void Run(ui::Form& main) override {
        MainWindowWatch watch;
        QWidget* window = NativeOf(main);
        window->installEventFilter(&watch);
        main.Show();
        QApplication::exec();
        window->removeEventFilter(&watch);
    }

    void Post(std::function<void()> action) override {
        // Queued to the application object, which lives on the windows' thread, from any thread.
        QMetaObject::invokeMethod(
            qApp, [action = std::move(action)] { ui::RunGuarded(action); }, Qt::QueuedConnection);
    }

    void ProcessEvents() override {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    void Quit() override { QCoreApplication::quit(); }

    bool SavePicture(ui::Form& form, const std::string& path) override {
        return NativeOf(form)->grab().save(ToQtString(path), "png");
    }

    void ReportFirstPaint(ui::Form& form) override {
        platform::qt::ReportFirstPaint(NativeOf(form));
    }

  private:
    static QString ToQtString(const std::string& text) { return QString::fromStdString(text); }

    std::unique_ptr<QApplication> application_;
};

}  // namespace

}  // namespace platform::qt

std::unique_ptr<ui::Toolkit> ui::StartToolkit(int& argc, char** argv,
                                              const ui::ApplicationInfo& info) {
    return std::make_unique<platform::qt::QtToolkit>(argc, argv, info);
}

std::string ui::ToolkitOptionsHelp() {
    return "Qt's own options (-platform, -style, ...) are passed on to Qt.";
}
