/*
 * Opens named Qt D-Bus connections, to the accessibility bus or straight to one application, and
 * sends blocking requests over them. open and openPeer hand out an object once its connection is
 * up, and that object gives the name back to Qt when it goes. Single requests pass through send,
 * which turns a failure into nullopt; callEach sends a batch itself and keeps to the same rule.
 * Nothing is retried or reopened here: callers ask connected and make a new object.
 */
#include "platform/linux/accessibility/AtspiBus.h"

#include <QAtomicInteger>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace {

const QString launcherService = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");

// Zero and negative time-outs become 1 ms, since Qt reads -1 as its own default of many seconds.
int milliseconds(std::chrono::milliseconds timeout) {
    return int(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
}

std::optional<QVariantList> send(const QDBusConnection& connection, const QDBusMessage& message,
                                 std::chrono::milliseconds timeout) {
    const QDBusMessage reply = connection.call(message, QDBus::Block, milliseconds(timeout));
    // Error replies, time-outs and a lost connection all come back as some other message type. A
    // method that returns nothing gives an empty list instead, so callers check isEmpty before
    // first.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return std::nullopt;
    }
    return reply.arguments();
}

// The address that the session's bus launcher hands out, or the one the environment names.
QString busAddress(std::chrono::milliseconds timeout) {
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    // A variable that is set but empty counts as unset.
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    const QDBusMessage message = QDBusMessage::createMethodCall(launcherService, launcherPath,
                                                                QStringLiteral("org.a11y.Bus"),
                                                                QStringLiteral("GetAddress"));
    const std::optional<QVariantList> reply = send(QDBusConnection::sessionBus(), message, timeout);
    if (!reply || reply->isEmpty()) {
        return {};
    }
    return reply->first().toString();
}

// Qt finds connections by name in a table for the whole process, so two objects with one name
// would share a connection and close it for each other. Relaxed order is enough, as the number has
// to be unique and guards no other data.
QString connectionName() {
    static QAtomicInteger<int> serial;
    return QStringLiteral("vornic-accessibility-%1").arg(serial.fetchAndAddRelaxed(1));
}

}  // namespace

std::shared_ptr<AtspiBus> AtspiBus::open(std::chrono::milliseconds timeout) {
    const QString address = busAddress(timeout);
    if (address.isEmpty()) {
        return nullptr;
    }
    const QString name = connectionName();
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    if (!connection.isConnected()) {
        // Qt keeps the name even of a connection that failed, and no AtspiBus exists yet whose
        // destructor would release it.
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    }
    return std::shared_ptr<AtspiBus>(new AtspiBus(name, connection, false));
}

// A connection made here does not show that the application answers; openDirect in the tree tries
// a GetRole over it first.
std::shared_ptr<AtspiBus> AtspiBus::openPeer(const QString& address) {
    const QString name = connectionName();
    QDBusConnection connection = QDBusConnection::connectToPeer(address, name);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromPeer(name);
        return nullptr;
    }
    return std::shared_ptr<AtspiBus>(new AtspiBus(name, connection, true));
}

AtspiBus::AtspiBus(QString name, QDBusConnection connection, bool peer)
    : name_(std::move(name)), peer_(peer), connection_(std::move(connection)) {}

// Each kind has its own closing function, which leaves the other kind alone. The socket stays open
// until the copies handed out by connection are gone too.
AtspiBus::~AtspiBus() {
    if (peer_) {
        QDBusConnection::disconnectFromPeer(name_);
    } else {
        QDBusConnection::disconnectFromBus(name_);
    }
}

bool AtspiBus::connected() const {
    return connection_.isConnected();
}

namespace {

QDBusMessage methodCall(const AtspiReference& target, const QString& interface,
                        const QString& method, const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(target.service, target.path, interface, method);
    message.setArguments(arguments);
    return message;
}

}  // namespace

std::optional<QVariantList> AtspiBus::call(const AtspiReference& target, const QString& interface,
                                           const QString& method, const QVariantList& arguments,
                                           std::chrono::milliseconds timeout) const {
    return send(connection_, methodCall(target, interface, method, arguments), timeout);
}

QList<std::optional<QVariantList>> AtspiBus::callEach(const QList<AtspiReference>& targets,
                                                      const QString& interface,
                                                      const QString& method,
                                                      std::chrono::milliseconds timeout) const {
    QList<QDBusPendingCall> pending;
    pending.reserve(targets.size());
    for (const AtspiReference& target : targets) {
        pending.append(connection_.asyncCall(methodCall(target, interface, method, {}),
                                             milliseconds(timeout)));
    }
    QList<std::optional<QVariantList>> replies;
    replies.reserve(targets.size());
    // Waiting in the order of sending keeps reply i with target i. The time-outs run from sending,
    // so 50 silent targets at 200 ms take about 200 ms in all, not 10 s.
    for (QDBusPendingCall& call : pending) {
        call.waitForFinished();
        const QDBusMessage reply = call.reply();
        replies.append(reply.type() == QDBusMessage::ReplyMessage
                           ? std::optional<QVariantList>(reply.arguments())
                           : std::nullopt);
    }
    return replies;
}

std::optional<QVariant> AtspiBus::property(const AtspiReference& target, const QString& interface,
                                           const QString& name,
                                           std::chrono::milliseconds timeout) const {
    const std::optional<QVariantList> reply =
        call(target, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {interface, name}, timeout);
    if (!reply || reply->isEmpty() || !reply->first().canConvert<QDBusVariant>()) {
        return std::nullopt;
    }
    return reply->first().value<QDBusVariant>().variant();
}

std::optional<qint64> AtspiBus::processID(const QString& service,
                                          std::chrono::milliseconds timeout) const {
    // The bus daemon itself answers this, so it needs a bus connection, not a direct one.
    const std::optional<QVariantList> reply =
        call({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
             {service}, timeout);
    if (!reply || reply->isEmpty()) {
        return std::nullopt;
    }
    return qint64(reply->first().toUInt());
}
