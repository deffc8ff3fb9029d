#pragma once

#include <chrono>
#include <memory>

#include "platform/AccessibilityTree.h"
#include "platform/linux/accessibility/AtspiBus.h"
#include "platform/linux/accessibility/AtspiReference.h"
#include "platform/linux/accessibility/AtspiSnapshot.h"

// One object of another application's AT-SPI2 tree, read under the attribute names of the
// accessibility interface. Roles and children come from the application's snapshot when it
// holds the object (the tree as it was when the application element was made); texts, and the
// rest when there is no snapshot, are asked of the application at each read, which gives up
// after the messaging time-out of the application element it came from.
class AtspiElement : public AccessibleElement {
public:
    // `role`: the role number when it is known already.
    AtspiElement(std::shared_ptr<const AtspiBus> bus, AtspiReference reference,
                 std::chrono::milliseconds timeout, bool application = false,
                 std::optional<quint32> role = std::nullopt,
                 std::shared_ptr<const AtspiSnapshot> snapshot = nullptr);

    std::optional<QString> text(const QString& attribute) override;
    std::optional<QList<std::shared_ptr<AccessibleElement>>> elements(
        const QString& attribute) override;
    // Through the application's Collection interface, which ATK applications (Chromium, Firefox)
    // offer: it walks its own tree, in order, with the children the tree shows.
    std::optional<QList<std::shared_ptr<AccessibleElement>>> search(const QStringList& roles,
                                                                    int limit) override;
    // Of an application: the object path of its active window, which its windows list first.
    void setActiveWindow(std::optional<QString> path) { activeWindow_ = std::move(path); }

private:
    std::optional<QVariantList> call(const AtspiReference& target, const QString& interface,
                                     const QString& method,
                                     const QVariantList& arguments = {}) const;
    std::optional<QString> accessibleText(const QString& property) const;
    std::optional<QString> name() const;
    std::optional<QString> description() const;
    std::optional<quint32> roleNumber() const;
    std::optional<QString> role() const;
    QList<std::optional<quint32>> rolesOf(const QList<AtspiReference>& targets) const;
    bool singleLine() const;
    std::optional<QString> documentAddress(const AtspiReference& document) const;
    std::optional<QString> embeddedDocumentAddress() const;
    std::optional<QString> value() const;
    std::optional<QList<AtspiReference>> children() const;
    std::optional<QList<AtspiReference>> matches(const QList<quint32>& roles, int limit,
                                                 bool traverse) const;
    std::optional<QList<std::shared_ptr<AccessibleElement>>> childElements() const;
    std::optional<QList<std::shared_ptr<AccessibleElement>>> windows() const;
    std::shared_ptr<AccessibleElement> element(const AtspiReference& reference,
                                               std::optional<quint32> role) const;

    const AtspiSnapshot::Object* snapshotted(const AtspiReference& reference) const;

    std::shared_ptr<const AtspiBus> bus_;
    AtspiReference reference_;
    std::chrono::milliseconds timeout_;
    bool application_;
    std::optional<quint32> role_;
    std::shared_ptr<const AtspiSnapshot> snapshot_;
    // The name, once read: the title and the description both carry it. A failed read is
    // tried again.
    mutable std::optional<QString> name_;
    std::optional<QString> activeWindow_;
};
