#pragma once

#include <QCoro/QCoroTask>

#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "service/Entry.h"
#include "service/HttpRequest.h"

class CookieJar;
class HttpSession;
class SessionVault;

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

// The one HTTP client of the web service: every request goes through `call`, which fixes the
// headers, the time limits, the body kinds and the refusal of redirects, and turns every
// unsuccessful answer into a RecorderError with the sentence shown to the user.
class API : public QObject {
    Q_OBJECT

public:
    // `vault` keeps the session across restarts; without one the session lasts as long as this
    // client (a launch acknowledgement needs none).
    explicit API(QString base = API::origin(), std::shared_ptr<SessionVault> vault = nullptr,
                 QObject* parent = nullptr);
    ~API() override;

    // The service's origin and this build's short version (build settings).
    static QString origin();
    static QString version();

    const QString& base() const { return base_; }
    CookieJar& cookies() const { return *cookies_; }

    // Sends one request and returns the answer's JSON object (empty for an empty body, a top
    // level that is not an object, or 204).
    QCoro::Task<QJsonObject> call(ApiRequest request);

    // The "id" of a profile answer ("/api/auth/me") when it is text; nothing otherwise.
    static std::optional<QString> profileId(const QJsonObject& profile);

    // A fresh anti-forgery token; its cookie stays in this client for the next unsafe request.
    QCoro::Task<QString> token();

    // The session cookie across restarts: saved after sign-in, restored at start-up,
    // forgotten at sign-out or when the service ends the session.
    QCoro::Task<void> saveSession();
    QCoro::Task<bool> restoreSession();
    void forgetSession();

    // Moves one queued recording to the service; returns once the service reports the stored
    // file's digest. Safe to repeat: a recording the service already holds is not sent again.
    QCoro::Task<void> upload(Entry entry, QString source);

    // Pauses between checks of a recording the service is still saving.
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    void setWait(Wait wait) { wait_ = std::move(wait); }

    // How long a request may stay silent (no byte moved either way), with and without a file
    // body, and how long it may take in all.
    struct TimeLimits {
        std::chrono::milliseconds silence = std::chrono::seconds(60);
        std::chrono::milliseconds fileSilence = std::chrono::seconds(600);
        std::chrono::milliseconds whole = std::chrono::seconds(10800);
    };
    void setTimeLimits(TimeLimits limits) { limits_ = limits; }

    // Ends every request in flight and every pause with a CancellationError.
    void cancel();

    // The ticket of a "vornic-recorder://open/<UUID>" launch link as it was written, nothing for
    // any other address (percent-encoding, user info, a port, a query or a fragment included).
    static std::optional<QUuid> launchTicket(const QString& address);
    // The same for an address already parsed: QUrl has decoded what it could, so prefer the text.
    static std::optional<QUuid> launchTicket(const QUrl& url);
    // Tells the service that the application opened for that ticket.
    QCoro::Task<void> acknowledgeLaunch(QUuid ticket);

signals:
    void cancelRequested();

private:
    // `call` with its body given as pieces (`stream`, files streamed from disk) or as the
    // request's own body; the request's `file` is not read here.
    QCoro::Task<QJsonObject> exchange(ApiRequest request, QList<HttpBodyPiece> stream);
    QCoro::Task<bool> confirmedUpload(QString path);
    QCoro::Task<void> transfer(QString path, QString source, QString csrf);
    QCoro::Task<void> pause(std::chrono::milliseconds duration);

    QString base_;
    CookieJar* cookies_;
    HttpSession* session_;
    std::shared_ptr<SessionVault> vault_;
    Wait wait_;
    TimeLimits limits_;
    quint64 cancellations_ = 0;
};
