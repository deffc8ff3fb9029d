/*
 * Decodes AT-SPI2 object references from D-Bus replies that Qt leaves as raw QDBusArgument values.
 * Both readers check the signature before they extract anything, then share one routine for the
 * structure itself.
 */
#include "platform/linux/accessibility/AtspiReference.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QVariant>

#include <atspi/atspi-constants.h>

namespace {

bool hasSignature(const QVariant& value, QLatin1String signature) {
    return value.canConvert<QDBusArgument>() &&
           value.value<QDBusArgument>().currentSignature() == signature;
}

// Reads one "(so)" structure; the argument stands on it.
std::optional<AtspiReference> readStructure(const QDBusArgument& argument) {
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    // This pair stands for "no object", as in the parent of a root; the structure is fully read by
    // now, so a list can go on to its next entry.
    if (service.isEmpty() || path.path() == QLatin1String(ATSPI_DBUS_PATH_NULL)) {
        return std::nullopt;
    }
    return AtspiReference{service, path.path()};
}

}  // namespace

AtspiReference AtspiReference::root(const QString& service) {
    return {service, QStringLiteral(ATSPI_DBUS_PATH_ROOT)};
}

std::optional<AtspiReference> AtspiReference::from(const QVariant& value) {
    if (!hasSignature(value, QLatin1String("(so)"))) {
        return std::nullopt;
    }
    return readStructure(value.value<QDBusArgument>());
}

std::optional<QList<AtspiReference>> AtspiReference::listFrom(const QVariant& value) {
    if (!hasSignature(value, QLatin1String("a(so)"))) {
        return std::nullopt;
    }
    // Const selects the reading overloads of beginArray and endArray; the non-const ones are for
    // writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    QList<AtspiReference> references;
    argument.beginArray();
    // Null entries are dropped, so positions may shift: three entries with a null second give two
    // references. An empty array gives an empty list, not nothing.
    while (!argument.atEnd()) {
        if (const std::optional<AtspiReference> reference = readStructure(argument)) {
            references.append(*reference);
        }
    }
    argument.endArray();
    return references;
}
