#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QVariantMap>

// A notification server of the test's own (org.freedesktop.Notifications) on a connection of
// its own to the session bus: it answers GetCapabilities with `capabilities`, keeps each Notify
// and CloseNotification, and sends the signals a user's answer would.
class NoticeServer : public QDBusVirtualObject {
public:
    struct Notice {
        uint id = 0;
        QString application;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = -1;
    };

    explicit NoticeServer(QStringList capabilities = {QStringLiteral("body")})
        : capabilities_(std::move(capabilities)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
        registered = bus_.registerVirtualObject(path, this) && bus_.registerService(service);
    }
    ~NoticeServer() override {
        bus_.unregisterService(service);
        bus_.unregisterObject(path);
        QDBusConnection::disconnectFromBus(connectionName);
    }

    QString introspect(const QString&) const override { return {}; }

    // Kept under a lock: Qt may deliver the calls on a thread of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != service) {
            return false;
        }
        const QVariantList a = message.arguments();
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
        } else if (message.member() == QLatin1String("Notify") &&
                   message.signature() == QLatin1String("susssasa{sv}i")) {
            const QMutexLocker lock(&mutex_);
            const uint id = uint(notices_.size()) + 1;
            notices_.append(Notice{id, a[0].toString(), a[2].toString(), a[3].toString(),
                                   a[4].toString(), a[5].toStringList(),
                                   qdbus_cast<QVariantMap>(a[6]), a[7].toInt()});
            connection.send(message.createReply(QVariant(id)));
        } else if (message.member() == QLatin1String("CloseNotification") &&
                   message.signature() == QLatin1String("u")) {
            {
                const QMutexLocker lock(&mutex_);
                closed_.append(a[0].toUInt());
            }
            connection.send(message.createReply());
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        }
        return true;
    }

    QList<Notice> notices() const {
        const QMutexLocker lock(&mutex_);
        return notices_;
    }
    // The notifications that their application took away.
    QList<uint> closed() const {
        const QMutexLocker lock(&mutex_);
        return closed_;
    }

    // The user chose an action of notification `id`.
    void invoke(uint id, const QString& key) {
        emitSignal(QStringLiteral("ActionInvoked"), {QVariant(id), QVariant(key)});
    }
    // Notification `id` went, for `reason` (1 expired, 2 closed by the user).
    void closeNotice(uint id, uint reason) {
        emitSignal(QStringLiteral("NotificationClosed"), {QVariant(id), QVariant(reason)});
    }

    bool registered = false;

private:
    void emitSignal(const QString& name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, service, name);
        signal.setArguments(arguments);
        bus_.send(signal);
    }

    static inline const QString connectionName = QStringLiteral("notice-server");
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    QStringList capabilities_;
    QDBusConnection bus_;
    mutable QMutex mutex_;
    QList<Notice> notices_;
    QList<uint> closed_;
};
