/*
 * Turns one GetItems answer into a table of objects keyed by path. The answer is a flat list in
 * which objects name their parents, so reading takes two passes: the first stores roles and
 * gathers children by place, the second attaches the child lists that prove complete. Lookups then
 * work on the finished table and count their hits in the shared use record.
 */
#include "platform/linux/accessibility/AtspiSnapshot.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QMap>

#include <atspi/atspi-constants.h>

namespace {

const QLatin1String itemsSignature("a((so)(so)(so)iiassusau)");
const QString cachePath = QStringLiteral("/org/a11y/atspi/cache");

// The service has to be extracted as well, though it is dropped: reading is sequential, and the
// path comes after it.
QString pathOf(const QDBusArgument& argument) {
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return path.path();
}

struct Item {
    QString path;
    QString parent;
    int index = -1;
    int childCount = 0;
    quint32 role = 0;
    bool singleLine = false;
};

// Fields are taken strictly in the order of itemsSignature, including those not kept, because each
// extraction moves the argument on to the next.
Item readItem(const QDBusArgument& argument) {
    Item item;
    QStringList interfaces;
    QString name, description;
    argument.beginStructure();
    item.path = pathOf(argument);
    pathOf(argument);  // the application
    item.parent = pathOf(argument);
    argument >> item.index >> item.childCount >> interfaces >> name >> item.role >> description;
    argument.beginArray();
    for (int word = 0; !argument.atEnd(); ++word) {
        quint32 bits = 0;
        argument >> bits;
        // States are a bit set spread over 32-bit words: state number 35, say, would be bit 3 of
        // word 1.
        if (word == ATSPI_STATE_SINGLE_LINE / 32) {
            item.singleLine = (bits & (1u << (ATSPI_STATE_SINGLE_LINE % 32))) != 0;
        }
    }
    argument.endArray();
    argument.endStructure();
    return item;
}

}  // namespace

std::shared_ptr<const AtspiSnapshot> AtspiSnapshot::take(const AtspiBus& bus,
                                                         const QString& service,
                                                         std::chrono::milliseconds timeout) {
    const std::optional<QVariantList> reply =
        bus.call({service, cachePath}, QStringLiteral(ATSPI_DBUS_INTERFACE_CACHE),
                 QStringLiteral("GetItems"), {}, timeout);
    if (!reply || reply->isEmpty()) {
        return nullptr;
    }
    std::optional<AtspiSnapshot> snapshot = read(service, reply->first());
    return snapshot ? std::make_shared<const AtspiSnapshot>(std::move(*snapshot)) : nullptr;
}

std::optional<AtspiSnapshot> AtspiSnapshot::read(const QString& service, const QVariant& items) {
    if (!items.canConvert<QDBusArgument>() ||
        items.value<QDBusArgument>().currentSignature() != itemsSignature) {
        return std::nullopt;
    }
    const QDBusArgument argument = items.value<QDBusArgument>();
    AtspiSnapshot snapshot;
    snapshot.service_ = service;
    QHash<QString, int> counts;
    // Children are held aside by parent path, since a child may come in the answer before its
    // parent. Two children claiming one place leave a single entry, so the count check below fails
    // for that parent.
    QHash<QString, QMap<int, QString>> children;
    argument.beginArray();
    while (!argument.atEnd()) {
        const Item item = readItem(argument);
        snapshot.objects_.insert(item.path, {item.role, item.singleLine, std::nullopt});
        counts.insert(item.path, item.childCount);
        children[item.parent].insert(item.index, item.path);
    }
    argument.endArray();
    snapshot.use_->objects = snapshot.objects_.size();
    // A child list is trusted only whole: every place from the first to the count taken once.
    for (auto object = snapshot.objects_.begin(); object != snapshot.objects_.end(); ++object) {
        const QMap<int, QString> places = children.value(object.key());
        const int count = counts.value(object.key());
        // Keys are distinct and sorted, so the right size with first key 0 and last key count - 1
        // leaves no room for a gap. With a count of 3, places 0, 1, 3 have the right size but end
        // at 3 instead of 2. The count > 0 test keeps firstKey and lastKey off an empty map.
        if (places.size() != count ||
            (count > 0 && (places.firstKey() != 0 || places.lastKey() != count - 1))) {
            // The children stay unset, which differs from the empty list a childless object gets.
            continue;
        }
        QList<AtspiReference> references;
        references.reserve(count);
        for (const QString& path : places) {
            references.append({service, path});
        }
        object->children = std::move(references);
    }
    return snapshot;
}

// Paths are unique only within one application, hence the service check. The pointer leads into
// this snapshot's table and must not outlive it. Repeated lookups of one object each count as a
// read.
const AtspiSnapshot::Object* AtspiSnapshot::find(const AtspiReference& reference) const {
    if (reference.service != service_) {
        return nullptr;
    }
    const auto found = objects_.constFind(reference.path);
    if (found == objects_.constEnd()) {
        return nullptr;
    }
    use_->reads.fetchAndAddRelaxed(1);
    return &*found;
}
