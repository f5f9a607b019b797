// The toolkit realised with Qt 6 Widgets: StartToolkit for a program linked with this folder.
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>
#include <memory>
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

class QtToolkit final : public ui::Toolkit {
  public:
    QtToolkit(int& argc, char** argv, const ui::ApplicationInfo& info)
        : application_(std::make_unique<QApplication>(argc, argv)) {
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
        QTimer::singleShot(0, qApp, [action = std::move(action)] { ui::RunGuarded(action); });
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
