#pragma once

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QObject>
#include <optional>

#include "service/Entry.h"

// One request of the service client. Unset optionals leave their header or body out.
struct ApiRequest {
    QString path{};  // appended to the client's origin; begins with "/"
    QString method = QStringLiteral("GET");
    std::optional<QByteArray> body{};  // unused when `file` is given
    std::optional<QString> type{};     // the Content-Type header
    std::optional<QString> csrf{};     // the anti-forgery token, sent with methods other than GET
    std::optional<QString> file{};     // a file streamed from disk as the body
    // Only the profile check made right before a recording starts: it goes out under the
    // recorder's plain User-Agent.
    bool recordingPreflight = false;
};

// What the model asks of the web service. Every unsuccessful answer ends in a RecorderError with
// the sentence shown to the user; a cancelled request in a CancellationError.
class ServiceClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The service's origin, which its pages are opened under.
    virtual const QString& base() const = 0;

    // Sends one request and returns the answer's JSON object (empty for an empty body, a top
    // level that is not an object, or 204).
    virtual QCoro::Task<QJsonObject> call(ApiRequest request) = 0;

    // A fresh anti-forgery token; its cookie stays in this client for the next unsafe request.
    virtual QCoro::Task<QString> token() = 0;

    // The session across restarts: saved after sign-in, restored at start-up, forgotten at
    // sign-out or when the service ends the session.
    virtual QCoro::Task<void> saveSession() = 0;
    virtual QCoro::Task<bool> restoreSession() = 0;
    virtual void forgetSession() = 0;

    // Moves one queued recording to the service; returns once the service reports the stored
    // file's digest. Safe to repeat: a recording the service already holds is not sent again.
    virtual QCoro::Task<void> upload(Entry entry, QString source) = 0;

    // Ends every request in flight with a CancellationError.
    virtual void cancel() = 0;

    // The "id" of a profile answer ("/api/auth/me") when it is text; nothing otherwise.
    static std::optional<QString> profileId(const QJsonObject& profile);
};
