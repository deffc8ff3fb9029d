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

// The one HTTP client of the web service: every request goes through `call`, which fixes the
// headers, the time limits, the body kinds and the refusal of redirects, and turns every
// unsuccessful answer into a RecorderError with the sentence shown to the user.
class API : public QObject {
    Q_OBJECT

public:
    // `vault` keeps the session across restarts; by default the desktop's secret store.
    explicit API(QString base = API::origin(), std::shared_ptr<SessionVault> vault = nullptr,
                 QObject* parent = nullptr);
    ~API() override;

    // The service's origin and this build's short version (build settings).
    static QString origin();
    static QString version();

    const QString& base() const { return base_; }
    CookieJar& cookies() const { return *cookies_; }

    // Sends one request and returns the answer's JSON object (empty for an empty body, a top
    // level that is not an object, or 204). `file` streams a file from disk as the body.
    QCoro::Task<QJsonObject> call(QString path, QString method = QStringLiteral("GET"),
                                  std::optional<QByteArray> data = std::nullopt,
                                  std::optional<QString> type = std::nullopt,
                                  std::optional<QString> csrf = std::nullopt,
                                  std::optional<QString> file = std::nullopt,
                                  bool recordingPreflight = false);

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
    // `call` with its body given as pieces (`stream`, files streamed from disk) or as `data`.
    QCoro::Task<QJsonObject> exchange(QString path, QString method, std::optional<QByteArray> data,
                                      QList<HttpBodyPiece> stream, std::optional<QString> type,
                                      std::optional<QString> csrf, bool recordingPreflight);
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
