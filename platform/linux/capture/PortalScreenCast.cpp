#include "platform/linux/capture/PortalScreenCast.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include "platform/linux/capture/ScreenCastPick.h"

namespace {

// A missing portal answers at once; a hung one must not hold the caller for long.
constexpr int availabilityLimitMs = 3000;
constexpr uint monitorSource = 1;

}  // namespace

PortalScreenCast::PortalScreenCast(QDBusConnection bus) : bus_(std::move(bus)) {}

PortalScreenCast::~PortalScreenCast() {
    delete pick_;
}

void PortalScreenCast::setActive(bool active) {
    ObservedPicker::setActive(active);
    if (!active) {
        endPick();
    }
}

void PortalScreenCast::setRemembered(bool remember, const QString& restoreToken) {
    remember_ = remember;
    restoreToken_ = remember ? restoreToken : QString();
}

void PortalScreenCast::offer() {
    // A new choice replaces the one before, whether its dialog is still open or its stream
    // is still shared: one portal session at a time.
    endPick();
    ScreenCastPick::Outcome outcome;
    outcome.chosen = [this](const ContentFilter& filter) { tellChosen(filter); };
    outcome.cancelled = [this] { tellCancelled(); };
    outcome.failed = [this](const PlatformError& error) { tellFailed(error); };
    pick_ = new ScreenCastPick(bus_, {remember_, restoreToken_}, std::move(outcome));
    pick_->start();
}

bool PortalScreenCast::available(const QDBusConnection& bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.portal.ScreenCast"),
                      QStringLiteral("AvailableSourceTypes")});
    const QDBusMessage reply = bus.call(get, QDBus::Block, availabilityLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    const uint types = reply.arguments().first().value<QDBusVariant>().variant().toUInt();
    return (types & monitorSource) != 0;
}

// The pick may be the one reporting right now: it is closed at once and deleted later.
void PortalScreenCast::endPick() {
    if (pick_) {
        pick_->close();
        pick_->deleteLater();
        pick_ = nullptr;
    }
}
