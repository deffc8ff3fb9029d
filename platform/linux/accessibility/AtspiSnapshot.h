#pragma once

#include <QAtomicInteger>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/linux/accessibility/AtspiBus.h"
#include "platform/linux/accessibility/AtspiReference.h"

// The shape of an application's tree in one answer: AT-SPI2's cache interface
// (org.a11y.atspi.Cache.GetItems) gives every object the application keeps for assistive
// technologies with its parent, place, child count, role and states. One request instead of
// two or more per object: reading the tree object by object costs both sides far more in
// messages than the objects themselves.
class AtspiSnapshot {
public:
    struct Object {
        quint32 role = 0;
        bool singleLine = false;
        // In order; only when every child the object counts is in the answer (an application
        // may leave some out, another application's embedded objects are never in it).
        std::optional<QList<AtspiReference>> children;
    };

    // How much of a snapshot was read: an application's cache also holds pages the readers
    // never enter, and a snapshot much larger than what is read of it costs more than it saves.
    struct Use {
        qsizetype objects = 0;
        QAtomicInteger<qsizetype> reads = 0;
    };

    // Nothing when the application offers no cache or does not answer within `timeout`.
    static std::shared_ptr<const AtspiSnapshot> take(const AtspiBus& bus, const QString& service,
                                                     std::chrono::milliseconds timeout);
    // Reads a GetItems answer of `service`; nothing when it is of another type.
    static std::optional<AtspiSnapshot> read(const QString& service, const QVariant& items);

    // Nothing for an object that is not in the answer.
    const Object* find(const AtspiReference& reference) const;
    std::shared_ptr<const Use> use() const { return use_; }

private:
    std::shared_ptr<Use> use_ = std::make_shared<Use>();
    QString service_;
    QHash<QString, Object> objects_;  // by object path
};
