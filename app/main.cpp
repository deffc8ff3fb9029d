#include <QApplication>
#include <cstdio>

#include "app/MainWindow.h"
#include "core/Dededada.h"

namespace {

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        std::fputs(
            "Vornic Dededada needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is "
            "set.\nStart it from a desktop session, or under Xvfb (xvfb-run).\n",
            stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornic Dededada"));
    QApplication::setDesktopFileName(QStringLiteral("vornic-dededada"));

    Dededada model;
    MainWindow window(model);
    window.show();
    return QApplication::exec();
}
