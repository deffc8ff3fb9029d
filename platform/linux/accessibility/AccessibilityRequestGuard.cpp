#include "platform/linux/accessibility/AccessibilityRequestGuard.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QTimer>
#include <optional>

namespace {

// Where Qt's bridge connects to the accessibility bus, and the path below which it answers.
const QString connectionName = QStringLiteral("a11y");
const QString accessiblePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The error for a Properties call that the bridge cannot take, or nothing when it can: only Get
// and Set with all their arguments reach it.
std::optional<QDBusError::ErrorType> refusal(const QDBusMessage& message) {
    const QString member = message.member();
    const QString signature = message.signature();
    if (member == QLatin1String("Get")) {
        return signature == QLatin1String("ss") ? std::nullopt
                                                : std::optional(QDBusError::InvalidArgs);
    }
    if (member == QLatin1String("Set")) {
        return signature == QLatin1String("ssv") ? std::nullopt
                                                 : std::optional(QDBusError::InvalidArgs);
    }
    if (member == QLatin1String("GetAll")) {
        return QDBusError::NotSupported;
    }
    return QDBusError::UnknownMethod;
}

// Told when accessibility comes on; the bridge registers its objects right after that, in the
// same turn of the event loop, so the guard goes in on the next turn.
class Activation : public QAccessible::ActivationObserver {
public:
    explicit Activation(void (*onActive)()) : onActive_(onActive) {}
    void accessibilityActiveChanged(bool active) override {
        if (active) {
            QTimer::singleShot(0, QCoreApplication::instance(), onActive_);
        }
    }

private:
    void (*onActive_)();
};

}  // namespace

AccessibilityRequestGuard::AccessibilityRequestGuard(QDBusVirtualObject* bridge)
    : QDBusVirtualObject(bridge), bridge_(bridge) {}

void AccessibilityRequestGuard::install() {
    // Lives as long as the process, as Qt's list of observers does.
    static Activation activation(&AccessibilityRequestGuard::guardBridge);
    QAccessible::installActivationObserver(&activation);
    if (QAccessible::isActive()) {
        activation.accessibilityActiveChanged(true);
    }
}

void AccessibilityRequestGuard::guardBridge() {
    QDBusConnection connection(connectionName);
    if (!connection.isConnected()) {
        return;
    }
    auto* bridge = qobject_cast<QDBusVirtualObject*>(connection.objectRegisteredAt(accessiblePath));
    if (!bridge || qobject_cast<AccessibilityRequestGuard*>(bridge)) {
        return;
    }
    auto* guard = new AccessibilityRequestGuard(bridge);
    connection.unregisterObject(accessiblePath);
    if (!connection.registerVirtualObject(accessiblePath, guard, QDBusConnection::SubPath)) {
        delete guard;
        connection.registerVirtualObject(accessiblePath, bridge, QDBusConnection::SubPath);
    }
}

QString AccessibilityRequestGuard::introspect(const QString& path) const {
    return bridge_ ? bridge_->introspect(path) : QString();
}

bool AccessibilityRequestGuard::handleMessage(const QDBusMessage& message,
                                              const QDBusConnection& connection) {
    if (message.interface() == propertiesInterface) {
        if (const auto error = refusal(message)) {
            return connection.send(message.createErrorReply(
                *error, QStringLiteral("%1 with the signature \"%2\" is not answered here")
                            .arg(message.member(), message.signature())));
        }
    }
    return bridge_ && bridge_->handleMessage(message, connection);
}
