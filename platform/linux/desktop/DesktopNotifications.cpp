/*
 * Sends a notice in two asynchronous steps, so the caller never waits for the server: show() asks
 * what the server can do, and the reply triggers notify(), which prepares the body to suit.
 */
#include "platform/linux/desktop/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/linux/desktop/NotificationServer.h"

namespace {

using namespace NotificationServer;

// The server's own default time on screen.
constexpr int serverDefaultTimeout = -1;

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void DesktopNotifications::show(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) {
        return;
    }
    const QDBusMessage capabilities =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    // The watcher is a child of this object, which is also the connection's context, so if it is
    // destroyed before the reply comes, the lambda does not run. The texts are captured by value
    // because the caller's references may be gone by then.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(capabilities), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                // An error here is a bus without a server: nobody to tell.
                if (!reply.isError()) {
                    notify(summary, body, reply.value().contains(QStringLiteral("body-markup")));
                }
            });
}

void DesktopNotifications::notify(const QString& summary, const QString& body, bool markup) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // A server that reads markup would take a file name's "<" or "&" for it.
    const QString text = markup ? body.toHtmlEscaped() : body;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
    // The argument order and types are fixed by the Notify method. The 0 asks for a new notice
    // instead of replacing an earlier one, and the empty list means no action buttons.
    message << applicationName << uint(0) << desktopEntry << summary << text << QStringList()
            << hints << serverDefaultTimeout;
    bus_.send(message);
}
