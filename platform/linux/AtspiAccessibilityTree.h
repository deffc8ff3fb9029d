#pragma once

#include <QMutex>
#include <memory>

#include "platform/AccessibilityTree.h"
#include "platform/linux/AtspiBus.h"

// The desktop's AT-SPI2 accessibility bus. AT-SPI2 is spoken over a Qt D-Bus connection of our
// own rather than through libatspi: libatspi keeps process-wide state without locks and hooks
// each application's direct connection into the default GLib main context, which the Qt main
// thread runs, so its reads could not be made from a worker thread safely.
class AtspiAccessibilityTree : public AccessibilityTree {
public:
    // `busTimeout` bounds finding and asking the bus launcher and the registry.
    explicit AtspiAccessibilityTree(
        std::chrono::milliseconds busTimeout = std::chrono::milliseconds(1000));

    // The accessibility bus is enabled and its registry answers.
    bool trusted() override;
    // The application element of the process that owns a connection registered on the bus
    // (Chromium's tree is served by its browser process).
    std::shared_ptr<AccessibleElement> application(
        qint64 processID, std::chrono::milliseconds messagingTimeout) override;

private:
    std::shared_ptr<AtspiBus> bus();
    bool enabled() const;

    std::chrono::milliseconds busTimeout_;
    QMutex mutex_;
    std::shared_ptr<AtspiBus> bus_;
};
