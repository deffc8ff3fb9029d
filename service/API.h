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
#include "service/ServiceClient.h"

class CookieJar;
class HttpSession;
class SessionVault;

// The one HTTP client of the web service: every request goes through `call`, which fixes the
// headers, the time limits, the body kinds and the refusal of redirects, and turns every
// unsuccessful answer into a RecorderError with the sentence shown to the user.
class API : public ServiceClient {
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

    const QString& base() const override { return base_; }
    CookieJar& cookies() const { return *cookies_; }

    QCoro::Task<QJsonObject> call(ApiRequest request) override;
    QCoro::Task<QString> token() override;

    // The session is its cookie, kept in the vault.
    QCoro::Task<void> saveSession() override;
    QCoro::Task<bool> restoreSession() override;
    void forgetSession() override;

    QCoro::Task<void> upload(Entry entry, QString source) override;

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
    void cancel() override;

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
