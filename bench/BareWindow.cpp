// The yardstick of the start-up benchmark: the least a Qt Widgets program shows, one window
// holding one label. It reports its first paint as the program does (bench/startup.sh).
#include <QApplication>
#include <QLabel>

#include "platform/qt/FirstPaint.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("HT-52-7x"));
    platform::qt::ReportFirstPaint(&label);
    label.show();
    return application.exec();
}
