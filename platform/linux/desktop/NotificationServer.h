#pragma once

#include <QString>

// The desktop's notification server (org.freedesktop.Notifications on the session bus), and
// how this application names itself to it.
namespace NotificationServer {

inline const QString service = QStringLiteral("org.freedesktop.Notifications");
inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
inline const QString interface = QStringLiteral("org.freedesktop.Notifications");
inline const QString applicationName = QStringLiteral("Vornic Dededada");
// The desktop entry's name, which also serves as the icon's.
inline const QString desktopEntry = QStringLiteral("vornic-dededada");

}  // namespace NotificationServer
