#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <optional>

class CookieJar;
class QNetworkAccessManager;

// The one HTTP client of the web service: every request goes through `call`, which fixes the
// headers, the time limits, the body kinds and the refusal of redirects, and turns every
// unsuccessful answer into a RecorderError with the sentence shown to the user.
class API : public QObject {
    Q_OBJECT

public:
    explicit API(QString base = API::origin(), QObject* parent = nullptr);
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

    // The ticket of a "vornic-recorder://open/<UUID>" launch link, nothing for any other address.
    static std::optional<QUuid> launchTicket(const QUrl& url);
    // Tells the service that the application opened for that ticket.
    QCoro::Task<void> acknowledgeLaunch(QUuid ticket);

    // Requests that take longer than this in all are abandoned.
    static constexpr int wholeResourceSeconds = 10800;

private:
    QString base_;
    QNetworkAccessManager* session_;
    CookieJar* cookies_;
};
