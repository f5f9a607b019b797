// Writes a picture of every window, as the program creates it, into the folder given as the
// first argument: <folder>/Form1.png, ... Meant for Qt's offscreen platform.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "app/Forms.h"
#include "app/Program.h"
#include "platform/qt/Guard.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    platform::qt::SetApplicationTitle(app::kApplicationTitle);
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
