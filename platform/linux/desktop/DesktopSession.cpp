/*
 * Applies the Wayland rule to three strings passed in, with a wrapper that supplies this process's
 * own values.
 */
#include "platform/linux/desktop/DesktopSession.h"

#include <QGuiApplication>

bool isWaylandSession(const QString& qtPlatform, const QByteArray& waylandDisplay,
                      const QByteArray& sessionType) {
    return qtPlatform.startsWith(QLatin1String("wayland")) ||
           (!waylandDisplay.isEmpty() && sessionType == "wayland");
}

bool waylandSession() {
    // Before the application object exists the platform name is empty, so the two environment
    // variables alone decide.
    return isWaylandSession(qGuiApp ? QGuiApplication::platformName() : QString(),
                            qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"));
}
