#pragma once

#include <QHash>
#include <QMutex>
#include <memory>

#include "platform/AccessibilityTree.h"
#include "platform/linux/accessibility/AtspiActiveWindows.h"
#include "platform/linux/accessibility/AtspiBus.h"
#include "platform/linux/accessibility/AtspiSnapshot.h"

// The desktop's AT-SPI2 accessibility bus. AT-SPI2 is spoken over a Qt D-Bus connection of our
// own rather than through libatspi: libatspi keeps process-wide state without locks and hooks
// each application's direct connection into the default GLib main context, which the Qt main
// thread runs, so its reads could not be made from a worker thread safely.
class AtspiAccessibilityTree : public AccessibilityTree {
public:
    // `busTimeout` bounds finding and asking the bus launcher and the registry. With
    // `directConnections`, an application's objects are read over the direct connection it offers
    // (as screen readers do), otherwise through the bus daemon. With `snapshots`, each
    // application element takes the shape of the tree (children and roles) in one request when
    // the application offers AT-SPI2's cache, and its elements read that shape from it.
    explicit AtspiAccessibilityTree(
        std::chrono::milliseconds busTimeout = std::chrono::milliseconds(1000),
        bool directConnections = true, bool snapshots = true);

    // The accessibility bus is enabled and its registry answers.
    bool trusted() override;
    // The application element of the process that owns a connection registered on the bus
    // (Chromium's tree is served by its browser process). Its elements' children and roles are
    // those of the moment it was made wherever the snapshot holds them; texts are read live. Its
    // windows come with the active one first.
    std::shared_ptr<AccessibleElement> application(
        qint64 processID, std::chrono::milliseconds messagingTimeout) override;

private:
    std::shared_ptr<AtspiBus> bus();
    std::shared_ptr<const AtspiActiveWindows> activeWindows();
    std::shared_ptr<AtspiBus> connectionTo(const std::shared_ptr<AtspiBus>& bus,
                                           const AtspiReference& application,
                                           std::chrono::milliseconds timeout);
    std::optional<qint64> processOf(const AtspiBus& bus, const QString& service);
    void forgetOthers(const QList<AtspiReference>& registered);
    bool enabled() const;
    bool snapshotPays(const QString& service);
    void taken(const QString& service, const std::shared_ptr<const AtspiSnapshot>& snapshot);

    std::chrono::milliseconds busTimeout_;
    bool directConnections_;
    bool snapshots_;
    QMutex mutex_;
    std::shared_ptr<AtspiBus> bus_;
    // Followed on that bus for as long as it is the one.
    std::shared_ptr<AtspiActiveWindows> activeWindows_;
    // By the application's bus name.
    QHash<QString, qint64> processes_;
    QHash<QString, std::shared_ptr<AtspiBus>> peers_;
    struct SnapshotPace {
        std::shared_ptr<const AtspiSnapshot::Use> last;
        int skip = 0;
        int rest = 0;  // the next rest; 0 before the first
    };
    QHash<QString, SnapshotPace> snapshotPaces_;
};
