/*
 * Hands addresses to the desktop through Qt and brings the application's own windows forward.
 */
#include "platform/linux/DesktopWorkspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QWidget>

bool DesktopWorkspace::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::activateApplication() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden windows and tool windows are passed over, so activating never makes a hidden one
        // appear.
        if (window->isVisible() && !window->windowFlags().testFlag(Qt::Tool)) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    }
}
