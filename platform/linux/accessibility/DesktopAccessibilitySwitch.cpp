/*
 * Reads and sets the accessibility switch through blocking calls on the session bus. Turning it on
 * writes the bus property and the GNOME setting, then reads the property back, so success means
 * the bus itself reports the switch as on.
 */
#include "platform/linux/accessibility/DesktopAccessibilitySwitch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString status = QStringLiteral("org.a11y.Status");
const QString isEnabled = QStringLiteral("IsEnabled");
// The bus launcher answers at once or not at all.
constexpr int callLimitMs = 2000;

// Blocks the calling thread. A failure or time-out comes back as an error message, so callers test
// for ReplyMessage.
QDBusMessage call(const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(busService, busPath, properties, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, callLimitMs);
}

// GNOME keeps the switch in its settings too; elsewhere the schema is missing and this fails.
bool setGnomeSetting() {
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) {
        return false;
    }
    QProcess process;
    process.start(gsettings, {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("toolkit-accessibility"), QStringLiteral("true")});
    // False also when the program did not start or is still running at the limit.
    return process.waitForFinished(callLimitMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace

bool DesktopAccessibilitySwitch::enabled() {
    const QDBusMessage reply = call(QStringLiteral("Get"), {status, isEnabled});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    // Properties.Get wraps its result in a D-Bus variant, which has to be opened before the
    // boolean can be read.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool DesktopAccessibilitySwitch::enable() {
    const QDBusMessage reply =
        call(QStringLiteral("Set"), {status, isEnabled, QVariant::fromValue(QDBusVariant(true))});
    // Run before the condition below, not inside it: there, || would skip the GNOME setting
    // whenever the bus had accepted the change.
    const bool gnome = setGnomeSetting();
    // One accepted write is enough, but the read-back decides. With three waits of up to 2000 ms,
    // the method can take about six seconds.
    return (reply.type() == QDBusMessage::ReplyMessage || gnome) && enabled();
}
