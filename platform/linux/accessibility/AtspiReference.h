#pragma once

#include <QList>
#include <QString>
#include <optional>

class QVariant;

// One accessible object on the accessibility bus: the bus name of the application that serves it
// and its object path there.
struct AtspiReference {
    QString service;
    QString path;

    bool operator==(const AtspiReference&) const = default;

    // The root object of an application.
    static AtspiReference root(const QString& service);
    // An "(so)" value; nothing for the null object or a value of another type.
    static std::optional<AtspiReference> from(const QVariant& value);
    // An "a(so)" value, without the null objects; nothing for a value of another type.
    static std::optional<QList<AtspiReference>> listFrom(const QVariant& value);
};
