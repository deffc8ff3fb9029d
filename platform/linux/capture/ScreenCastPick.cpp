#include "platform/linux/capture/ScreenCastPick.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <optional>

#include "platform/linux/capture/ScreenIdentity.h"

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The portal's bits for a monitor source and for a cursor drawn into the frames.
constexpr uint monitorSource = 1;
constexpr uint embeddedCursor = 2;
// Remembered until the permission is revoked; portals before version 4 skip the option.
constexpr uint persistUntilRevoked = 2;
// Response codes of a portal request.
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

QDBusMessage screenCastCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, screenCastInterface, method);
    call.setArguments(arguments);
    return call;
}

struct PortalStream {
    quint32 node = 0;
    QVariantMap properties;
};

// The "streams" of Start's answer: a(ua{sv}).
QList<PortalStream> streamsOf(const QVariantMap& results) {
    QList<PortalStream> streams;
    const QVariant value = results.value(QStringLiteral("streams"));
    if (!value.canConvert<QDBusArgument>()) {
        return streams;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        PortalStream stream;
        argument.beginStructure();
        argument >> stream.node >> stream.properties;
        argument.endStructure();
        streams.append(stream);
    }
    argument.endArray();
    return streams;
}

// A stream property of the form (ii), such as "size" and "position".
std::optional<QPoint> pairOf(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) {
        return std::nullopt;
    }
    int first = 0;
    int second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return QPoint(first, second);
}

// The screen that Qt lists for the streamed monitor: the same area of the desktop, or, when the
// portal tells no position, the one screen of that size.
const QScreen* screenShowing(const std::optional<QPoint>& position, const QSize& size) {
    if (!qGuiApp) {
        return nullptr;
    }
    const QScreen* match = nullptr;
    int sameSize = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (position && screen->geometry() == QRect(*position, size)) {
            return screen;
        }
        if (screen->geometry().size() == size) {
            match = screen;
            ++sameSize;
        }
    }
    return !position && sameSize == 1 ? match : nullptr;
}

}  // namespace

ScreenCastPick::ScreenCastPick(QDBusConnection bus, Memory memory, Outcome outcome)
    : bus_(std::move(bus)), memory_(std::move(memory)), outcome_(std::move(outcome)) {}

ScreenCastPick::~ScreenCastPick() {
    close();
}

QString ScreenCastPick::handlePath(const QString& kind, const QString& uniqueName,
                                   const QString& token) {
    QString sender = uniqueName.startsWith(u':') ? uniqueName.mid(1) : uniqueName;
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3").arg(kind, sender, token);
}

void ScreenCastPick::start() {
    // The cursor belongs in the recording when the portal can draw it into the frames.
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({screenCastInterface, QStringLiteral("AvailableCursorModes")});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (finished_) {
                    return;
                }
                const QDBusPendingReply<QDBusVariant> reply = *call;
                // Portals before version 2 have no cursor modes at all.
                createSession(reply.isError() ? 0 : reply.value().variant().toUInt());
            });
}

void ScreenCastPick::createSession(uint cursorModes) {
    cursorMode_ = (cursorModes & embeddedCursor) ? embeddedCursor : 0;
    const QString token = newToken();
    sessionPath_ = handlePath(QStringLiteral("session"), bus_.baseService(), token);
    request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), token}},
            &ScreenCastPick::selectSources);
}

void ScreenCastPick::selectSources(const QVariantMap& results) {
    const QString session = results.value(QStringLiteral("session_handle")).toString();
    if (!session.isEmpty()) {
        sessionPath_ = session;
    }
    QVariantMap options{{QStringLiteral("types"), QVariant::fromValue(monitorSource)},
                        {QStringLiteral("multiple"), false}};
    if (cursorMode_ != 0) {
        options.insert(QStringLiteral("cursor_mode"), QVariant::fromValue(cursorMode_));
    }
    if (memory_.remember) {
        options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(persistUntilRevoked));
        // A token the portal no longer honours is ignored there and the dialog asks again.
        if (!memory_.restoreToken.isEmpty()) {
            options.insert(QStringLiteral("restore_token"), memory_.restoreToken);
        }
    }
    request(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(sessionPath_))},
            options, &ScreenCastPick::startCast);
}

void ScreenCastPick::startCast(const QVariantMap&) {
    // No parent window: our windows may be X11 ones that the portal cannot name.
    request(QStringLiteral("Start"),
            {QVariant::fromValue(QDBusObjectPath(sessionPath_)), QString()}, {},
            &ScreenCastPick::openRemote);
}

void ScreenCastPick::openRemote(const QVariantMap& results) {
    const QList<PortalStream> streams = streamsOf(results);
    if (streams.isEmpty()) {
        fail(CaptureErrors::failedToStart, QStringLiteral("Портал не передал поток экрана."));
        return;
    }
    const PortalStream stream = streams.first();
    // The token for the next start: a portal may hand out a new one at every start.
    const QString restoreToken = results.value(QStringLiteral("restore_token")).toString();
    const QDBusMessage call =
        screenCastCall(QStringLiteral("OpenPipeWireRemote"),
                       {QVariant::fromValue(QDBusObjectPath(sessionPath_)), QVariantMap()});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, stream, restoreToken](QDBusPendingCallWatcher* pending) {
                pending->deleteLater();
                if (finished_) {
                    return;
                }
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pending;
                if (reply.isError()) {
                    failDBus(reply.error());
                    return;
                }
                deliver(stream.node, stream.properties, restoreToken,
                        reply.value().fileDescriptor());
            });
}

void ScreenCastPick::deliver(quint32 node, const QVariantMap& properties,
                             const QString& restoreToken, int fd) {
    const std::optional<QPoint> size = pairOf(properties.value(QStringLiteral("size")));
    if (!size || size->x() < 1 || size->y() < 1) {
        fail(CaptureErrors::failedToStart, QStringLiteral("Портал не сообщил размер экрана."));
        return;
    }
    ContentFilter filter;
    // The message's own descriptor closes with the reply; the filter keeps a copy of its own.
    filter.pipewireFd = OwnedFd::duplicate(fd);
    if (!filter.pipewireFd) {
        fail(CaptureErrors::failedToStart,
             QStringLiteral("Не удалось получить соединение с PipeWire."));
        return;
    }
    filter.pipewireNode = int(node);
    filter.portalSession = sessionPath_;
    filter.restoreToken = restoreToken;
    const QSize points(size->x(), size->y());
    const std::optional<QPoint> position = pairOf(properties.value(QStringLiteral("position")));
    const QScreen* screen = screenShowing(position, points);
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    // A monitor that Qt does not list is known by its stream.
    filter.displayID = screen ? displayIdOf(screen) : (0x8000'0000u | node);
    filter.contentRect = QRectF(QPointF(0, 0), QSizeF(points));
    filter.pointPixelScale = scale;
    filter.sourceGeometry =
        QRect(position.value_or(QPoint(0, 0)),
              QSize(qRound(points.width() * scale), qRound(points.height() * scale)));
    finish(true);
    if (outcome_.chosen) {
        outcome_.chosen(filter);
    }
}

void ScreenCastPick::request(const QString& method, QVariantList arguments, QVariantMap options,
                             Step next) {
    const QString token = newToken();
    const QString expected = handlePath(QStringLiteral("request"), bus_.baseService(), token);
    listen(expected);
    next_ = next;
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(screenCastCall(method, arguments)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (finished_) {
                    return;
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    failDBus(reply.error());
                } else if (requestPath_ == expected && reply.value().path() != expected) {
                    // A portal older than the documented paths names the request itself.
                    listen(reply.value().path());
                }
            });
}

void ScreenCastPick::onResponse(uint code, const QVariantMap& results) {
    const Step next = next_;
    next_ = nullptr;
    stopListening();
    if (finished_ || !next) {
        return;
    }
    if (code == responseSuccess) {
        (this->*next)(results);
    } else if (code == responseCancelled) {
        finish(false);
        if (outcome_.cancelled) {
            outcome_.cancelled();
        }
    } else {
        fail(CaptureErrors::userDeclined, QStringLiteral("Рабочий стол отказал в записи экрана."));
    }
}

void ScreenCastPick::listen(const QString& path) {
    stopListening();
    requestPath_ = path;
    bus_.connect(portalService, path, requestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
}

void ScreenCastPick::stopListening() {
    if (!requestPath_.isEmpty()) {
        bus_.disconnect(portalService, requestPath_, requestInterface, QStringLiteral("Response"),
                        this, SLOT(onResponse(uint, QVariantMap)));
    }
    requestPath_.clear();
}

QString ScreenCastPick::newToken() {
    // Unique and not guessable, with a prefix of ours against clashes with other libraries.
    return QStringLiteral("vornic%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

void ScreenCastPick::failDBus(const QDBusError& error) {
    fail(CaptureErrors::failedToStart,
         QStringLiteral("Портал рабочего стола не ответил: %1").arg(error.message()));
}

void ScreenCastPick::fail(int code, const QString& text) {
    finish(false);
    if (outcome_.failed) {
        outcome_.failed(PlatformError(CaptureErrors::domain, code, text));
    }
}

// Ends the exchange; the session stays only while it carries the stream that was chosen.
void ScreenCastPick::finish(bool keepSession) {
    finished_ = true;
    stopListening();
    if (!keepSession) {
        closeSession();
    }
}

void ScreenCastPick::closeSession() {
    if (!sessionPath_.isEmpty()) {
        // Ends the portal's dialog if it is still open, and the stream if there is one.
        bus_.send(QDBusMessage::createMethodCall(portalService, sessionPath_, sessionInterface,
                                                 QStringLiteral("Close")));
        sessionPath_.clear();
    }
}

void ScreenCastPick::close() {
    // Answers still on their way find the pick finished and are dropped.
    finished_ = true;
    outcome_ = {};
    if (!requestPath_.isEmpty()) {
        bus_.send(QDBusMessage::createMethodCall(portalService, requestPath_, requestInterface,
                                                 QStringLiteral("Close")));
        stopListening();
    }
    closeSession();
}
