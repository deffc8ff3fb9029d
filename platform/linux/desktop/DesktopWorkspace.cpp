/*
 * Hands links and settings panes over to the desktop and brings the application's own windows
 * forward. Asking for a settings pane and opening it share one command lookup, so the two answers
 * agree.
 */
#include "platform/linux/desktop/DesktopWorkspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QWidget>

#include "platform/linux/desktop/SystemSettings.h"

bool DesktopWorkspace::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::activateApplication() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Without the visibility test, showNormal() would also reveal windows that are hidden.
        if (window->isVisible() && !window->windowFlags().testFlag(Qt::Tool)) {
            window->showNormal();
            window->raise();
            window->activateWindow();
        }
    }
}

bool DesktopWorkspace::hasSystemSettings(SettingsPane pane) {
    return SystemSettings::command(pane, SystemSettings::Desktop::current()).has_value();
}

bool DesktopWorkspace::openSystemSettings(SettingsPane pane) {
    // Where the desktop has no command for the pane, nothing is started and the result is false.
    const auto command = SystemSettings::command(pane, SystemSettings::Desktop::current());
    // Started directly, without a shell, and left running on its own.
    return command && QProcess::startDetached(command->program, command->arguments);
}
