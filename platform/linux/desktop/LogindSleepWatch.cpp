#include "platform/linux/desktop/LogindSleepWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
}  // namespace

LogindSleepWatch::LogindSleepWatch(QDBusConnection bus, QObject* parent)
    : SleepWatch(parent), bus_(std::move(bus)) {
    bus_.connect(service, path, manager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(prepareForSleep(bool)));
}

void LogindSleepWatch::hold() {
    wanted_ = true;
    if (holding() || asking_ || !bus_.isConnected()) {
        return;
    }
    QDBusMessage inhibit =
        QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QStringLiteral("Vornic Dededada")
            << QStringLiteral("Запись встречи сохраняется перед сном") << QStringLiteral("delay");
    // Asked without waiting: the recording's start does not wait on the system bus.
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(inhibit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                asking_ = false;
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
                // Without logind the sleep is not held; one released meanwhile is let go at once.
                if (!reply.isError() && wanted_) {
                    inhibitor_ = reply.value();
                }
            });
}

void LogindSleepWatch::release() {
    wanted_ = false;
    // Closing the last copy of the descriptor lets the sleep go on.
    inhibitor_ = QDBusUnixFileDescriptor();
}

void LogindSleepWatch::prepareForSleep(bool start) {
    if (start) {
        emit sleeping();
    } else {
        emit woke();
    }
}
