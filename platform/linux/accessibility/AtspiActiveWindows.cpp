#include "platform/linux/accessibility/AtspiActiveWindows.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QMutexLocker>
#include <QStringList>

namespace {

const QString windowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");

QDBusMessage registration(const QString& method) {
    QDBusMessage message = QDBusMessage::createMethodCall(registry, registryPath, registry, method);
    // Every window event; the registry's newer form also takes the properties to send with
    // them and the one application to hear from (none: all).
    message << QStringLiteral("window:");
    if (method == QLatin1String("RegisterEvent")) {
        message << QStringList() << QString();
    }
    return message;
}

}  // namespace

AtspiActiveWindows::AtspiActiveWindows(QDBusConnection bus) : bus_(std::move(bus)) {
    // The bus delivers the events to the thread of their receiver, which must run an event loop.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        moveToThread(application->thread());
    }
    bus_.connect(QString(), QString(), windowEvents, QStringLiteral("Activate"), this,
                 SLOT(activated(QDBusMessage)));
    bus_.connect(QString(), QString(), windowEvents, QStringLiteral("Deactivate"), this,
                 SLOT(deactivated(QDBusMessage)));
    bus_.send(registration(QStringLiteral("RegisterEvent")));
}

AtspiActiveWindows::~AtspiActiveWindows() {
    bus_.disconnect(QString(), QString(), windowEvents, QStringLiteral("Activate"), this,
                    SLOT(activated(QDBusMessage)));
    bus_.disconnect(QString(), QString(), windowEvents, QStringLiteral("Deactivate"), this,
                    SLOT(deactivated(QDBusMessage)));
    if (bus_.isConnected()) {
        bus_.send(registration(QStringLiteral("DeregisterEvent")));
    }
}

std::optional<QString> AtspiActiveWindows::activeWindow(const QString& service) const {
    const QMutexLocker lock(&mutex_);
    if (service_.isEmpty() || service_ != service) {
        return std::nullopt;
    }
    return path_;
}

// The sender is the bus name of the application whose window it is: an application can speak
// only for its own windows.
void AtspiActiveWindows::activated(const QDBusMessage& message) {
    const QMutexLocker lock(&mutex_);
    service_ = message.service();
    path_ = message.path();
}

void AtspiActiveWindows::deactivated(const QDBusMessage& message) {
    const QMutexLocker lock(&mutex_);
    if (message.service() == service_ && message.path() == path_) {
        service_.clear();
        path_.clear();
    }
}
