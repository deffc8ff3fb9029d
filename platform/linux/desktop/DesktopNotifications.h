#pragma once

#include <QDBusConnection>
#include <QObject>

#include "platform/Notifications.h"

// Notices through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Without a server the notice is dropped: the window's status line still has it.
class DesktopNotifications : public QObject, public Notifications {
    Q_OBJECT

public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    void show(const QString& summary, const QString& body) override;

private:
    // The server's capabilities decide whether the body is read as markup.
    void notify(const QString& summary, const QString& body, bool markup);

    QDBusConnection bus_;
};
