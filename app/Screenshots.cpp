// Writes a picture of every window, as the program creates it, into the folder given as the
// first argument: <folder>/Form1.png, ... Meant for Qt's offscreen platform.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <chrono>
#include <cstdio>

#include "app/Forms.h"
#include "app/Program.h"
#include "platform/Clock.h"

int main(int argc, char** argv) {
    // A fixed PC time, so that the clock window's pictures do not change from run to run.
    platform::VirtualClock clock(std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} +
                                 std::chrono::hours{9} + std::chrono::minutes{7});
    platform::ScopedClock useClock(clock);
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    app::PrepareApplication();
    app::CreateForms();
    int failures = 0;
    for (QWidget* form : app::Forms()) {
        form->show();
        QApplication::processEvents();
        const QString path = folder + "/" + form->objectName() + ".png";
        if (!form->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
        }
        form->hide();
    }
    app::DestroyForms();
    return failures == 0 ? 0 : 1;
}
