#include "platform/linux/capture/PortalSessionWatch.h"

namespace {

// Only the portal itself may end the session: the same signal from another sender is ignored.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString closedSignal = QStringLiteral("Closed");

}  // namespace

PortalSessionWatch::PortalSessionWatch(QDBusConnection bus, QString sessionPath,
                                       std::function<void()> closed)
    : bus_(std::move(bus)), sessionPath_(std::move(sessionPath)), closed_(std::move(closed)) {
    listening_ = bus_.connect(portalService, sessionPath_, sessionInterface, closedSignal, this,
                              SLOT(onClosed(QVariantMap)));
}

PortalSessionWatch::~PortalSessionWatch() {
    if (listening_) {
        bus_.disconnect(portalService, sessionPath_, sessionInterface, closedSignal, this,
                        SLOT(onClosed(QVariantMap)));
    }
}

void PortalSessionWatch::onClosed(const QVariantMap&) {
    // A copy: whoever hears of it may end the watch on the spot.
    const std::function<void()> closed = closed_;
    if (closed) {
        closed();
    }
}
