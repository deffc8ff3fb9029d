#pragma once

#include <QByteArray>
#include <QString>

// Whether a process shows its windows on a Wayland desktop, where only the desktop portal can
// share a screen: Qt runs on Wayland, or the session is a Wayland one with a Wayland display
// (Qt may still run through XWayland there, which sees none of the other windows).
bool isWaylandSession(const QString& qtPlatform, const QByteArray& waylandDisplay,
                      const QByteArray& sessionType);

// The same for this process.
bool waylandSession();
