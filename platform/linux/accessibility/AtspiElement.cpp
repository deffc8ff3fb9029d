/*
 * Answers macOS-style attribute names (AXRole, AXChildren and so on) for one accessible object by
 * asking its application over AT-SPI2. text and elements pick the method for an attribute, and
 * search finds descendants by role. Children, roles and the single-line state come from the
 * snapshot where it holds them, otherwise from the bus; names, descriptions, values and addresses
 * come from the bus. Elements made from this one share its connection, time-out and snapshot.
 * nullopt means an attribute not offered or an answer that did not come, while an empty string or
 * list is an answer.
 */
#include "platform/linux/accessibility/AtspiElement.h"

#include <QDBusArgument>
#include <QMap>

#include <atspi/atspi-constants.h>

#include "platform/linux/accessibility/AtspiRoles.h"

namespace {

const QString accessibleInterface = QStringLiteral(ATSPI_DBUS_INTERFACE_ACCESSIBLE);

// Qt leaves compound D-Bus types packed in a QDBusArgument. The signature is compared before
// anything is unpacked, because reading with the wrong types would go astray. A failure gives a
// default argument, which callers recognise by its empty signature.
QDBusArgument argumentOf(const std::optional<QVariantList>& reply, const char* signature) {
    if (!reply || reply->isEmpty() || !reply->first().canConvert<QDBusArgument>()) {
        return {};
    }
    QDBusArgument argument = reply->first().value<QDBusArgument>();
    return argument.currentSignature() == QLatin1String(signature) ? argument : QDBusArgument();
}

// The state set is a bit field in 32-bit words, lowest first: state 40 is bit 8 of word 1. A state
// beyond the words that were sent counts as not set.
bool hasState(const QList<quint32>& words, quint32 state) {
    const qsizetype word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32))) != 0;
}

// The targets of the "embeds" relations in an "a(ua(so))" relation set.
QList<AtspiReference> embeddedTargets(const QDBusArgument& relations) {
    QList<AtspiReference> targets;
    relations.beginArray();
    while (!relations.atEnd()) {
        quint32 type = 0;
        relations.beginStructure();
        relations >> type;
        relations.beginArray();
        while (!relations.atEnd()) {
            QString service;
            QDBusObjectPath path;
            relations.beginStructure();
            relations >> service >> path;
            relations.endStructure();
            // The argument is read like a stream, so targets of other relation types must be read
            // as well and dropped afterwards; skipping the read would put the next one out of
            // step.
            if (type == ATSPI_RELATION_EMBEDS && !service.isEmpty()) {
                targets.append({service, path.path()});
            }
        }
        relations.endArray();
        relations.endStructure();
    }
    relations.endArray();
    return targets;
}

}  // namespace

AtspiElement::AtspiElement(std::shared_ptr<const AtspiBus> bus, AtspiReference reference,
                           std::chrono::milliseconds timeout, bool application,
                           std::optional<quint32> role,
                           std::shared_ptr<const AtspiSnapshot> snapshot)
    : bus_(std::move(bus)),
      reference_(std::move(reference)),
      timeout_(timeout),
      application_(application),
      role_(role),
      snapshot_(std::move(snapshot)) {}

std::optional<QString> AtspiElement::text(const QString& attribute) {
    if (attribute == QLatin1String("AXRole")) {
        return role();
    }
    if (attribute == QLatin1String("AXTitle")) {
        return name();
    }
    if (attribute == QLatin1String("AXDescription")) {
        return description();
    }
    if (attribute == QLatin1String("AXURL")) {
        return documentAddress(reference_);
    }
    if (attribute == QLatin1String("AXDocument")) {
        return embeddedDocumentAddress();
    }
    if (attribute == QLatin1String("AXValue")) {
        return value();
    }
    return std::nullopt;
}

std::optional<QList<std::shared_ptr<AccessibleElement>>> AtspiElement::elements(
    const QString& attribute) {
    if (attribute == QLatin1String("AXChildren")) {
        return childElements();
    }
    // Elements made for children, windows and matches are not applications, so they give nullopt
    // here.
    if (attribute == QLatin1String("AXWindows") && application_) {
        return windows();
    }
    return std::nullopt;
}

// Each request may block for the whole time-out, so an attribute that needs several can take a
// multiple of it: AXValue makes up to two.
std::optional<QVariantList> AtspiElement::call(const AtspiReference& target,
                                               const QString& interface, const QString& method,
                                               const QVariantList& arguments) const {
    return bus_->call(target, interface, method, arguments, timeout_);
}

std::optional<QString> AtspiElement::accessibleText(const QString& property) const {
    const std::optional<QVariant> text =
        bus_->property(reference_, accessibleInterface, property, timeout_);
    if (!text) {
        return std::nullopt;
    }
    return text->toString();
}

// Kept after the first answer, since AXTitle and AXDescription both need it. An empty name is kept
// too; a failed read is not, so the next call asks again.
std::optional<QString> AtspiElement::name() const {
    if (!name_) {
        name_ = accessibleText(QStringLiteral("Name"));
    }
    return name_;
}

// macOS gives a label that is not visible text (an aria-label, the address bar's "Address and
// search bar") as the description; AT-SPI2 does not say where a name comes from, so the
// description leads with the name.
std::optional<QString> AtspiElement::description() const {
    const std::optional<QString> title = name();
    const std::optional<QString> description = accessibleText(QStringLiteral("Description"));
    if (!title && !description) {
        return std::nullopt;
    }
    // The name "Send" with the description "Sends the message" gives "Send Sends the message"; an
    // empty part adds no space. One failed read still leaves the other part, and two empty parts
    // give "".
    QStringList parts;
    for (const std::optional<QString>& part : {title, description}) {
        if (part && !part->isEmpty()) {
            parts.append(*part);
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Null both without a snapshot and for an object that the snapshot lacks; callers then ask the
// application.
const AtspiSnapshot::Object* AtspiElement::snapshotted(const AtspiReference& reference) const {
    return snapshot_ ? snapshot_->find(reference) : nullptr;
}

// A role handed over by the maker of the element saves a request. One that is looked up here is
// not kept, so the next read looks it up again.
std::optional<quint32> AtspiElement::roleNumber() const {
    if (role_) {
        return role_;
    }
    return rolesOf({reference_}).first();
}

// Roles of many objects at once: those the snapshot lacks are asked together, as the
// overlapping round trips cost a fraction of one after another.
QList<std::optional<quint32>> AtspiElement::rolesOf(const QList<AtspiReference>& targets) const {
    // Results stay in the order of the targets. With A, B and C where the snapshot holds B,
    // `asked` is A, C and `places` is 0, 2, so the second reply fills roles[2]. A request that
    // fails leaves its place at nullopt.
    QList<std::optional<quint32>> roles(targets.size());
    QList<AtspiReference> asked;
    QList<qsizetype> places;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (const AtspiSnapshot::Object* object = snapshotted(targets.at(i))) {
            roles[i] = object->role;
        } else {
            asked.append(targets.at(i));
            places.append(i);
        }
    }
    const QList<std::optional<QVariantList>> replies =
        asked.isEmpty()
            ? QList<std::optional<QVariantList>>()
            : bus_->callEach(asked, accessibleInterface, QStringLiteral("GetRole"), timeout_);
    for (qsizetype i = 0; i < replies.size(); ++i) {
        const std::optional<QVariantList>& reply = replies.at(i);
        if (reply && !reply->isEmpty()) {
            roles[places.at(i)] = reply->first().toUInt();
        }
    }
    return roles;
}

std::optional<QString> AtspiElement::role() const {
    const std::optional<quint32> number = roleNumber();
    if (!number) {
        return std::nullopt;
    }
    // The state is looked up just for roles whose name depends on it, which spares the others a
    // request.
    return AtspiRoles::name(*number, AtspiRoles::dependsOnLines(*number) && singleLine());
}

bool AtspiElement::singleLine() const {
    if (const AtspiSnapshot::Object* object = snapshotted(reference_)) {
        return object->singleLine;
    }
    const QDBusArgument words = argumentOf(call(reference_, accessibleInterface, "GetState"), "au");
    // When the state cannot be read, the object is taken as not single-line.
    if (words.currentSignature().isEmpty()) {
        return false;
    }
    return hasState(qdbus_cast<QList<quint32>>(words), ATSPI_STATE_SINGLE_LINE);
}

std::optional<QString> AtspiElement::documentAddress(const AtspiReference& document) const {
    const QDBusArgument attributes = argumentOf(
        call(document, QStringLiteral(ATSPI_DBUS_INTERFACE_DOCUMENT), "GetAttributes"), "a{ss}");
    if (attributes.currentSignature().isEmpty()) {
        return std::nullopt;
    }
    // The keys are tried in order and an empty address counts as missing, so an empty "DocURL"
    // beside a filled "URI" gives the latter.
    const auto map = qdbus_cast<QMap<QString, QString>>(attributes);
    // Chromium answers for every object of a page, and with "" for its own interface.
    for (const char* key : {"DocURL", "URI"}) {
        const QString address = map.value(QLatin1String(key));
        if (!address.isEmpty()) {
            return address;
        }
    }
    return std::nullopt;
}

// A window names the page it shows through an "embeds" relation to that page's document
// (Chromium and Firefox keep it on the active tab); AT-SPI2 has no document attribute of a window.
std::optional<QString> AtspiElement::embeddedDocumentAddress() const {
    const QDBusArgument relations =
        argumentOf(call(reference_, accessibleInterface, "GetRelationSet"), "a(ua(so))");
    if (relations.currentSignature().isEmpty()) {
        return std::nullopt;
    }
    // The first target with an address wins. Each one tried before it costs a request of its own.
    for (const AtspiReference& target : embeddedTargets(relations)) {
        if (std::optional<QString> address = documentAddress(target)) {
            return address;
        }
    }
    return std::nullopt;
}

// The contents of a text object; a value that is a number reads as "".
std::optional<QString> AtspiElement::value() const {
    // The end offset -1 stands for the end of the text. An object without the text interface
    // answers with an error, which leads on to the numeric value below.
    const std::optional<QVariantList> text =
        call(reference_, QStringLiteral(ATSPI_DBUS_INTERFACE_TEXT), "GetText", {0, -1});
    if (text && !text->isEmpty()) {
        return text->first().toString();
    }
    if (bus_->property(reference_, QStringLiteral(ATSPI_DBUS_INTERFACE_VALUE),
                       QStringLiteral("CurrentValue"), timeout_)) {
        return QString();
    }
    return std::nullopt;
}

std::optional<QList<AtspiReference>> AtspiElement::children() const {
    // The snapshot may know an object but not its children; these are then asked for live, though
    // the role still comes from the snapshot.
    if (const AtspiSnapshot::Object* object = snapshotted(reference_); object && object->children) {
        return object->children;
    }
    const std::optional<QVariantList> reply = call(reference_, accessibleInterface, "GetChildren");
    if (!reply || reply->isEmpty()) {
        return std::nullopt;
    }
    return AtspiReference::listFrom(reply->first());
}

namespace {

// A Collection match rule that takes any of `roles` (a bit per role number) whatever the
// element's states, attributes and interfaces.
QDBusArgument matchRule(const QList<quint32>& roles) {
    // The division rounds up, so 130 roles would take (130 + 31) / 32 = 5 words. Role 69 sets bit
    // 5 of word 2. The role numbers have to stay below ATSPI_ROLE_LAST_DEFINED, which sizes the
    // list.
    QList<qint32> words((ATSPI_ROLE_LAST_DEFINED + 31) / 32, 0);
    for (const quint32 role : roles) {
        words[role / 32] |= qint32(1u << (role % 32));
    }
    QDBusArgument rule;
    rule.beginStructure();
    // Fields go in the order states, attributes, roles, interfaces, each followed by how it is
    // matched, then whether to invert the result. The empty lists under MATCH_ALL exclude nothing.
    // The exact integer types matter, as they make up the signature that the receiver expects.
    rule << QList<qint32>() << qint32(ATSPI_Collection_MATCH_ALL) << QMap<QString, QString>()
         << qint32(ATSPI_Collection_MATCH_ALL) << words << qint32(ATSPI_Collection_MATCH_ANY)
         << QStringList() << qint32(ATSPI_Collection_MATCH_ALL) << false;
    rule.endStructure();
    return rule;
}

}  // namespace

// `limit` 0 takes every match; without `traverse` only the children are looked at.
std::optional<QList<AtspiReference>> AtspiElement::matches(const QList<quint32>& roles, int limit,
                                                           bool traverse) const {
    // The casts fix the D-Bus types of the arguments. nullopt tells that the search could not be
    // made, for instance because the object does not offer Collection; an empty list tells that
    // nothing matched.
    const std::optional<QVariantList> reply =
        call(reference_, QStringLiteral(ATSPI_DBUS_INTERFACE_COLLECTION), "GetMatches",
             {QVariant::fromValue(matchRule(roles)), quint32(ATSPI_Collection_SORT_ORDER_CANONICAL),
              qint32(limit), traverse});
    if (!reply || reply->isEmpty()) {
        return std::nullopt;
    }
    return AtspiReference::listFrom(reply->first());
}

// One request where the application can search its children, else the children and their roles.
std::optional<QList<std::shared_ptr<AccessibleElement>>> AtspiElement::windows() const {
    // Matched by role already, or the children whose role is a window's.
    std::optional<QList<AtspiReference>> found = matches(AtspiRoles::windowRoles(), 0, false);
    // An empty match list is an answer as well, so the children are read just when the search
    // itself failed.
    const bool matched = found.has_value();
    if (!matched) {
        found = children();
    }
    if (!found) {
        return std::nullopt;
    }
    // A match tells that the role is one of the window roles but not which, so it stays open and
    // the element looks it up when asked. The list is still filled to full length, because the
    // loop reads roles.at(i) either way.
    const QList<std::optional<quint32>> roles =
        matched ? QList<std::optional<quint32>>(found->size(), std::nullopt) : rolesOf(*found);
    QList<std::shared_ptr<AccessibleElement>> windows;
    for (qsizetype i = 0; i < found->size(); ++i) {
        if (matched || (roles.at(i) && AtspiRoles::isWindow(*roles.at(i)))) {
            // The active window first: a meeting is most likely in the window in use.
            const bool active = activeWindow_ && found->at(i).path == *activeWindow_;
            // With windows A, B, C and B active, the list grows as A, then B A, then B A C: the
            // others keep the application's order.
            windows.insert(active ? 0 : windows.size(), element(found->at(i), roles.at(i)));
        }
    }
    return windows;
}

std::optional<QList<std::shared_ptr<AccessibleElement>>> AtspiElement::search(
    const QStringList& roles, int limit) {
    QList<quint32> numbers;
    for (const QString& role : roles) {
        // One role name may stand for several role numbers. If no name yields a number there is
        // nothing to search for, and the answer is nullopt, not an empty list.
        numbers.append(AtspiRoles::numbers(role));
    }
    if (numbers.isEmpty()) {
        return std::nullopt;
    }
    // This has to come before matches, which would take 0 as no limit at all.
    if (limit <= 0) {
        return QList<std::shared_ptr<AccessibleElement>>();
    }
    const std::optional<QList<AtspiReference>> found = matches(numbers, limit, true);
    if (!found) {
        return std::nullopt;
    }
    // Where one role number was asked for, every match has it.
    const QList<std::optional<quint32>> foundRoles =
        numbers.size() == 1 ? QList<std::optional<quint32>>(found->size(), numbers.first())
                            : rolesOf(*found);
    QList<std::shared_ptr<AccessibleElement>> elements;
    elements.reserve(found->size());
    // The limit is checked again here, in case an application sends more matches than it was asked
    // for.
    for (qsizetype i = 0; i < found->size() && i < limit; ++i) {
        elements.append(element(found->at(i), foundRoles.at(i)));
    }
    return elements;
}

std::optional<QList<std::shared_ptr<AccessibleElement>>> AtspiElement::childElements() const {
    const std::optional<QList<AtspiReference>> all = children();
    if (!all) {
        return std::nullopt;
    }
    // Fetching the roles together spares each child a request when its AXRole is read later. A
    // child whose role did not arrive is still listed and asks for itself.
    const QList<std::optional<quint32>> roles = rolesOf(*all);
    QList<std::shared_ptr<AccessibleElement>> elements;
    elements.reserve(all->size());
    for (qsizetype i = 0; i < all->size(); ++i) {
        elements.append(element(all->at(i), roles.at(i)));
    }
    return elements;
}

std::shared_ptr<AccessibleElement> AtspiElement::element(const AtspiReference& reference,
                                                         std::optional<quint32> role) const {
    // Sharing the snapshot keeps it alive as long as any element made from it, and lets a whole
    // walk down the tree read from the same one.
    return std::make_shared<AtspiElement>(bus_, reference, timeout_, false, role, snapshot_);
}
