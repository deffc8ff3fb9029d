#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QVariantMap>
#include <functional>

#include "platform/ScreenCapture.h"
#include "platform/base/PlatformError.h"

// One choice of a monitor through the desktop portal's ScreenCast and the portal session that
// carries its stream: CreateSession, SelectSources (one monitor; remembered until revoked when
// asked to, or granted again by the token of a remembered choice), Start (the portal's dialog,
// unless the token holds),
// then OpenPipeWireRemote for the connection to PipeWire. Each of the first three answers later
// with a Response signal on a Request object whose path follows from our unique name and a token
// of ours, so the answer is subscribed to before the call is made.
//
// Reports exactly one outcome, on the main thread. close() ends the pick without an outcome and
// ends the portal session, which stops its stream; so does the destructor.
class ScreenCastPick : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        std::function<void(const ContentFilter&)> chosen;
        std::function<void()> cancelled;
        std::function<void(const PlatformError&)> failed;
    };

    // Whether the desktop may remember the choice, and the token of one it remembers.
    struct Memory {
        bool remember = false;
        QString restoreToken;
    };

    ScreenCastPick(QDBusConnection bus, Memory memory, Outcome outcome);
    ~ScreenCastPick() override;

    void start();
    void close();

    // The object paths that the portal gives to our requests and sessions.
    static QString handlePath(const QString& kind, const QString& uniqueName, const QString& token);

private slots:
    void onResponse(uint code, const QVariantMap& results);

private:
    using Step = void (ScreenCastPick::*)(const QVariantMap& results);

    void createSession(uint cursorModes);
    void selectSources(const QVariantMap& results);
    void startCast(const QVariantMap& results);
    void openRemote(const QVariantMap& results);
    void deliver(quint32 node, const QVariantMap& properties, const QString& restoreToken, int fd);

    void request(const QString& method, QVariantList arguments, QVariantMap options, Step next);
    void listen(const QString& path);
    void stopListening();
    QString newToken();
    void failDBus(const QDBusError& error);
    void fail(int code, const QString& text);
    void finish(bool keepSession);
    void closeSession();

    QDBusConnection bus_;
    Memory memory_;
    Outcome outcome_;
    uint cursorMode_ = 0;
    QString sessionPath_;
    QString requestPath_;
    Step next_ = nullptr;
    bool finished_ = false;
};
