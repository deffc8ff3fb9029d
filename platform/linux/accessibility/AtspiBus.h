#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/linux/accessibility/AtspiReference.h"

// A connection of our own to the desktop's accessibility bus (AT-SPI2), found through the session
// bus's org.a11y.Bus or AT_SPI_BUS_ADDRESS. Every call blocks the calling thread for at most its
// time-out and needs no event loop on any thread: Qt D-Bus reads the socket on its own thread, so
// any thread may call at any time.
class AtspiBus {
public:
    // Nothing when no accessibility bus answers within `timeout`.
    static std::shared_ptr<AtspiBus> open(std::chrono::milliseconds timeout);
    // A direct connection to one application at the address it offers: its requests skip the
    // bus daemon. Nothing when it cannot be made.
    static std::shared_ptr<AtspiBus> openPeer(const QString& address);
    ~AtspiBus();

    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    bool connected() const;
    // The connection itself, for listening to the applications' events.
    QDBusConnection connection() const { return connection_; }
    // The arguments of the reply; nothing for an error, no reply in time or no connection.
    std::optional<QVariantList> call(const AtspiReference& target, const QString& interface,
                                     const QString& method, const QVariantList& arguments,
                                     std::chrono::milliseconds timeout) const;
    // The same method of many objects, asked all at once so that the replies' round trips
    // overlap; one result per target, in order.
    QList<std::optional<QVariantList>> callEach(const QList<AtspiReference>& targets,
                                                const QString& interface, const QString& method,
                                                std::chrono::milliseconds timeout) const;
    // The value of a D-Bus property, unwrapped from its variant.
    std::optional<QVariant> property(const AtspiReference& target, const QString& interface,
                                     const QString& name, std::chrono::milliseconds timeout) const;
    // The process that owns a bus name.
    std::optional<qint64> processID(const QString& service,
                                    std::chrono::milliseconds timeout) const;

private:
    AtspiBus(QString name, QDBusConnection connection, bool peer);

    QString name_;
    bool peer_;
    QDBusConnection connection_;
};
