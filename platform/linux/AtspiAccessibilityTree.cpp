/*
 * Finds applications on the accessibility bus by asking its registry for its children and matching
 * each one's process ID. Both public calls get their connection from bus(), which opens it on
 * first use and shares it under a mutex. Bus calls carry a timeout, and a failure ends as false or
 * nullptr.
 */
#include "platform/linux/AtspiAccessibilityTree.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <atspi/atspi-constants.h>

#include "platform/linux/AtspiElement.h"

namespace {

const AtspiReference registryRoot = AtspiReference::root(QStringLiteral(ATSPI_DBUS_NAME_REGISTRY));

// The applications registered on the bus.
std::optional<QList<AtspiReference>> registeredApplications(const AtspiBus& bus,
                                                            std::chrono::milliseconds timeout) {
    const std::optional<QVariantList> reply =
        bus.call(registryRoot, QStringLiteral(ATSPI_DBUS_INTERFACE_ACCESSIBLE),
                 QStringLiteral("GetChildren"), {}, timeout);
    // Without a usable reply there is no list at all, which trusted() takes as a registry that
    // does not answer.
    if (!reply || reply->isEmpty()) {
        return std::nullopt;
    }
    return AtspiReference::listFrom(reply->first());
}

}  // namespace

AtspiAccessibilityTree::AtspiAccessibilityTree(std::chrono::milliseconds busTimeout)
    : busTimeout_(busTimeout) {}

// The switch is asked first, so no connection is opened while accessibility is off.
bool AtspiAccessibilityTree::trusted() {
    if (!enabled()) {
        return false;
    }
    const std::shared_ptr<AtspiBus> connection = bus();
    return connection && registeredApplications(*connection, busTimeout_).has_value();
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::application(
    qint64 processID, std::chrono::milliseconds messagingTimeout) {
    const std::shared_ptr<AtspiBus> connection = bus();
    if (!connection) {
        return nullptr;
    }
    const std::optional<QList<AtspiReference>> applications =
        registeredApplications(*connection, messagingTimeout);
    // A failed listing counts as an empty one: a silent registry and an unknown process both end
    // in nullptr. The first match wins.
    for (const AtspiReference& application : applications.value_or(QList<AtspiReference>())) {
        // The timeout is passed anew to each lookup, so it does not bound the whole search.
        if (connection->processID(application.service, messagingTimeout) == processID) {
            return std::make_shared<AtspiElement>(connection, application, messagingTimeout, true);
        }
    }
    return nullptr;
}

// A connection that broke (the bus launcher restarted) is opened again.
std::shared_ptr<AtspiBus> AtspiAccessibilityTree::bus() {
    // Held while opening too, so threads arriving together share one connection. The returned
    // pointer keeps a replaced connection alive for a caller still using it.
    QMutexLocker lock(&mutex_);
    if (!bus_ || !bus_->connected()) {
        bus_ = AtspiBus::open(busTimeout_);
    }
    return bus_;
}

// The desktop's switch for assistive technologies, which applications follow when they decide
// whether to publish their trees; without a bus launcher there is no accessibility at all.
bool AtspiAccessibilityTree::enabled() const {
    // An address given in the environment settles the matter without asking the launcher.
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) {
        return true;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, int(busTimeout_.count()));
    // Properties.Get wraps its answer in a variant, hence the double unpacking. An error, a
    // timeout or an empty reply counts as disabled; first() is reached only once the list is known
    // not to be empty.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}
