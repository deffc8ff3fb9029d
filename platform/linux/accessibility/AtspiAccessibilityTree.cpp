#include "platform/linux/accessibility/AtspiAccessibilityTree.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSet>

#include <atspi/atspi-constants.h>

#include "platform/linux/accessibility/AtspiElement.h"
#include "platform/linux/accessibility/AtspiSnapshot.h"

namespace {

const AtspiReference registryRoot = AtspiReference::root(QStringLiteral(ATSPI_DBUS_NAME_REGISTRY));

// The applications registered on the bus.
std::optional<QList<AtspiReference>> registeredApplications(const AtspiBus& bus,
                                                            std::chrono::milliseconds timeout) {
    const std::optional<QVariantList> reply =
        bus.call(registryRoot, QStringLiteral(ATSPI_DBUS_INTERFACE_ACCESSIBLE),
                 QStringLiteral("GetChildren"), {}, timeout);
    if (!reply || reply->isEmpty()) {
        return std::nullopt;
    }
    return AtspiReference::listFrom(reply->first());
}

// The address of the direct connection an application offers; empty when it offers none.
QString directAddress(const AtspiBus& bus, const AtspiReference& application,
                      std::chrono::milliseconds timeout) {
    const std::optional<QVariantList> reply =
        bus.call(application, QStringLiteral(ATSPI_DBUS_INTERFACE_APPLICATION),
                 QStringLiteral("GetApplicationBusAddress"), {}, timeout);
    return reply && !reply->isEmpty() ? reply->first().toString() : QString();
}

// The application's direct connection, once it has answered over it: the address it gives may
// lie in another file system (a sandboxed application's).
std::shared_ptr<AtspiBus> openDirect(const AtspiBus& bus, const AtspiReference& application,
                                     std::chrono::milliseconds timeout) {
    const QString address = directAddress(bus, application, timeout);
    const std::shared_ptr<AtspiBus> peer =
        address.isEmpty() ? nullptr : AtspiBus::openPeer(address);
    const bool answers =
        peer && peer->call(application, QStringLiteral(ATSPI_DBUS_INTERFACE_ACCESSIBLE),
                           QStringLiteral("GetRole"), {}, timeout);
    return answers ? peer : nullptr;
}

}  // namespace

AtspiAccessibilityTree::AtspiAccessibilityTree(std::chrono::milliseconds busTimeout,
                                               bool directConnections, bool snapshots)
    : busTimeout_(busTimeout), directConnections_(directConnections), snapshots_(snapshots) {}

bool AtspiAccessibilityTree::trusted() {
    if (!enabled()) {
        return false;
    }
    const std::shared_ptr<AtspiBus> connection = bus();
    return connection && registeredApplications(*connection, busTimeout_).has_value();
}

// Applications that left the bus are forgotten (their bus names never come back).
void AtspiAccessibilityTree::forgetOthers(const QList<AtspiReference>& registered) {
    QSet<QString> services;
    for (const AtspiReference& application : registered) {
        services.insert(application.service);
    }
    QMutexLocker lock(&mutex_);
    processes_.removeIf([&](const auto& entry) { return !services.contains(entry.key()); });
    snapshotPaces_.removeIf([&](const auto& entry) { return !services.contains(entry.key()); });
    peers_.removeIf([&](const auto& entry) {
        return !services.contains(entry.key()) || !entry.value()->connected();
    });
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityTree::application(
    qint64 processID, std::chrono::milliseconds messagingTimeout) {
    const std::shared_ptr<AtspiBus> connection = bus();
    if (!connection) {
        return nullptr;
    }
    // The registry and the bus daemon are not the application: their answers are waited for
    // as long as the bus itself.
    const std::optional<QList<AtspiReference>> applications =
        registeredApplications(*connection, busTimeout_);
    if (!applications) {
        return nullptr;
    }
    forgetOthers(*applications);
    for (const AtspiReference& application : *applications) {
        if (processOf(*connection, application.service) == processID) {
            const std::shared_ptr<AtspiBus> served =
                connectionTo(connection, application, messagingTimeout);
            std::shared_ptr<const AtspiSnapshot> snapshot;
            if (snapshots_ && snapshotPays(application.service)) {
                snapshot = AtspiSnapshot::take(*served, application.service, messagingTimeout);
                taken(application.service, snapshot);
            }
            auto element = std::make_shared<AtspiElement>(served, application, messagingTimeout,
                                                          true, std::nullopt, snapshot);
            if (const auto windows = activeWindows()) {
                element->setActiveWindow(windows->activeWindow(application.service));
            }
            return element;
        }
    }
    return nullptr;
}

namespace {

// A snapshot of which fewer than one object in this many was read (twice, as parent and as
// child, when walked) is not taken for the next `rest` application elements; the rest doubles
// with each snapshot that did not pay, up to `longestSnapshotRest`.
constexpr qsizetype snapshotShare = 2;
constexpr int firstSnapshotRest = 20;
constexpr int longestSnapshotRest = 640;

}  // namespace

// An application whose cache holds mostly what is not read (a long page in a window the
// walks do not enter, or a browser that searches its tree itself) is read object by object
// for a while, then tried again, less and less often.
bool AtspiAccessibilityTree::snapshotPays(const QString& service) {
    QMutexLocker lock(&mutex_);
    SnapshotPace& pace = snapshotPaces_[service];
    if (pace.skip > 0) {
        --pace.skip;
        return false;
    }
    if (!pace.last) {
        return true;
    }
    const bool paid = pace.last->reads.loadRelaxed() * snapshotShare >= pace.last->objects;
    pace.last.reset();
    if (paid) {
        pace.rest = 0;
        return true;
    }
    const int rest = pace.rest > 0 ? pace.rest : firstSnapshotRest;
    pace.skip = rest - 1;
    pace.rest = std::min(rest * 2, longestSnapshotRest);
    return false;
}

void AtspiAccessibilityTree::taken(const QString& service,
                                   const std::shared_ptr<const AtspiSnapshot>& snapshot) {
    QMutexLocker lock(&mutex_);
    snapshotPaces_[service].last = snapshot ? snapshot->use() : nullptr;
}

// A bus name is never given to another connection, so its process is asked for once.
std::optional<qint64> AtspiAccessibilityTree::processOf(const AtspiBus& bus,
                                                        const QString& service) {
    QMutexLocker lock(&mutex_);
    if (const auto known = processes_.constFind(service); known != processes_.constEnd()) {
        return *known;
    }
    lock.unlock();
    const std::optional<qint64> process = bus.processID(service, busTimeout_);
    if (process) {
        lock.relock();
        processes_.insert(service, *process);
    }
    return process;
}

// A connection that broke (the bus launcher restarted) is opened again.
std::shared_ptr<AtspiBus> AtspiAccessibilityTree::bus() {
    QMutexLocker lock(&mutex_);
    if (!bus_ || !bus_->connected()) {
        bus_ = AtspiBus::open(busTimeout_);
        // Made on a detection thread, it lives on the main one; it goes there too.
        activeWindows_.reset(bus_ ? new AtspiActiveWindows(bus_->connection()) : nullptr,
                             [](AtspiActiveWindows* windows) { windows->deleteLater(); });
    }
    return bus_;
}

std::shared_ptr<const AtspiActiveWindows> AtspiAccessibilityTree::activeWindows() {
    QMutexLocker lock(&mutex_);
    return activeWindows_;
}

// The application's direct connection, kept while it lasts; the bus when there is none.
std::shared_ptr<AtspiBus> AtspiAccessibilityTree::connectionTo(const std::shared_ptr<AtspiBus>& bus,
                                                               const AtspiReference& application,
                                                               std::chrono::milliseconds timeout) {
    if (!directConnections_) {
        return bus;
    }
    QMutexLocker lock(&mutex_);
    if (const std::shared_ptr<AtspiBus> peer = peers_.value(application.service);
        peer && peer->connected()) {
        return peer;
    }
    lock.unlock();
    const std::shared_ptr<AtspiBus> peer = openDirect(*bus, application, timeout);
    if (!peer) {
        return bus;
    }
    lock.relock();
    peers_.insert(application.service, peer);
    return peer;
}

// The desktop's switch for assistive technologies, which applications follow when they decide
// whether to publish their trees; without a bus launcher there is no accessibility at all.
bool AtspiAccessibilityTree::enabled() const {
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) {
        return true;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, int(busTimeout_.count()));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}
