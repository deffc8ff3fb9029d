#include "service/API.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

#include "platform/CancellationError.h"
#include "platform/PlatformError.h"
#include "service/CookieJar.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "service/TransportError.h"

namespace {

constexpr int requestSeconds = 60;
constexpr int fileRequestSeconds = 600;

// A development build trusts the local service's own certificate besides the system's.
void trustDevelopmentCertificate(QNetworkRequest& request) {
    static const QList<QSslCertificate> extra = [] {
        const QString path = QStringLiteral(VORNIC_TRUSTED_CA);
        return path.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(path);
    }();
    if (extra.isEmpty()) {
        return;
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(extra);
    request.setSslConfiguration(ssl);
}

QNetworkRequest buildRequest(const QUrl& url, const QString& method, const QString& base,
                             const std::optional<QString>& type, const std::optional<QString>& csrf,
                             bool withFile, bool recordingPreflight) {
    QNetworkRequest request(url);
    request.setTransferTimeout((withFile ? fileRequestSeconds : requestSeconds) * 1000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    trustDevelopmentCertificate(request);

    request.setRawHeader("User-Agent",
                         recordingPreflight ? "VornicRecorder" : "VornicRecorder/macOS");
    request.setRawHeader("X-Dededada-Platform", "macos");
    request.setRawHeader("X-Dededada-Version", API::version().toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (type) {
        request.setRawHeader("Content-Type", type->toUtf8());
    }
    if (method != QLatin1String("GET")) {
        request.setRawHeader("Origin", base.toUtf8());
        if (csrf) {
            request.setRawHeader("X-XSRF-TOKEN", csrf->toUtf8());
        }
    }
    return request;
}

QJsonObject mapAnswer(QNetworkReply& reply) {
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid() && reply.error() != QNetworkReply::NoError) {
        throw TransportError(reply.error(), reply.errorString());
    }
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status >= 200 && status <= 299) {
        const QByteArray body = reply.readAll();
        if (body.isEmpty()) {
            return {};
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) {
            throw PlatformError(QStringLiteral("json"), error.error, error.errorString());
        }
        return document.isObject() ? document.object() : QJsonObject();
    }
    if (status == 426) {
        throw RecorderError(QStringLiteral("Обновите Vornic Dededada перед следующей записью."),
                            426);
    }
    if (status == 401) {
        throw RecorderError(QStringLiteral("Сессия завершилась. Войдите снова."), 401);
    }
    throw RecorderError(QStringLiteral("Сервис вернул HTTP %1.").arg(status), status);
}

}  // namespace

API::API(QString base, std::shared_ptr<SessionVault> vault, QObject* parent)
    : QObject(parent),
      base_(std::move(base)),
      session_(new QNetworkAccessManager(this)),
      cookies_(new CookieJar(this)),
      vault_(vault ? std::move(vault) : SessionVault::desktop()) {
    session_->setCookieJar(cookies_);
    cookies_->setParent(this);
    session_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

API::~API() = default;

QString API::origin() {
    return QStringLiteral(VORNIC_ORIGIN);
}

QString API::version() {
    const QString built = QStringLiteral(VORNIC_VERSION);
    return built.isEmpty() ? QStringLiteral("0.1.19") : built;
}

QCoro::Task<QJsonObject> API::call(QString path, QString method, std::optional<QByteArray> data,
                                   std::optional<QString> type, std::optional<QString> csrf,
                                   std::optional<QString> file, bool recordingPreflight) {
    const QUrl url(base_ + path);
    Q_ASSERT_X(url.isValid(), "API::call", "base and path are fixed settings and identifiers");
    QNetworkRequest request =
        buildRequest(url, method, base_, type, csrf, file.has_value(), recordingPreflight);

    QNetworkReply* reply = nullptr;
    if (file) {
        auto* body = new QFile(*file);
        if (!body->open(QIODevice::ReadOnly)) {
            const QString reason = body->errorString();
            delete body;
            throw PlatformError(QStringLiteral("file"), QFileDevice::OpenError, reason);
        }
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        reply = session_->sendCustomRequest(request, method.toUtf8(), body);
        body->setParent(reply);
    } else if (data) {
        reply = session_->sendCustomRequest(request, method.toUtf8(), *data);
    } else {
        reply = session_->sendCustomRequest(request, method.toUtf8());
    }

    // The transfer timeout guards silence; this one bounds the request as a whole.
    auto* wholeLimit = new QTimer(reply);
    wholeLimit->setSingleShot(true);
    connect(wholeLimit, &QTimer::timeout, reply, &QNetworkReply::abort);
    wholeLimit->start(wholeResourceSeconds * 1000);

    // A cancellation ends this request too.
    const quint64 cancellations = cancellations_;
    connect(this, &API::cancelRequested, reply, &QNetworkReply::abort);

    co_await reply;
    if (cancellations != cancellations_) {
        reply->deleteLater();
        throw CancellationError();
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* finished) { finished->deleteLater(); });
    co_return mapAnswer(*reply);
}

QCoro::Task<void> API::saveSession() {
    return vault_->saveSession(base_, *cookies_);
}

QCoro::Task<bool> API::restoreSession() {
    return vault_->restoreSession(base_, *cookies_);
}

void API::forgetSession() {
    vault_->forgetSession(base_, *cookies_);
}

void API::cancel() {
    ++cancellations_;
    emit cancelRequested();
}

QCoro::Task<QString> API::token() {
    const QJsonObject answer = co_await call(QStringLiteral("/api/auth/csrf"));
    const QJsonValue token = answer.value(QStringLiteral("token"));
    if (!token.isString()) {
        throw RecorderError(QStringLiteral("Не удалось подтвердить сессию."));
    }
    co_return token.toString();
}

std::optional<QUuid> API::launchTicket(const QUrl& url) {
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("vornic-recorder") ||
        url.host().toLower() != QLatin1String("open")) {
        return std::nullopt;
    }
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 ||
        url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.size() != 37 || !path.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    static const QRegularExpression uuidText(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = path.mid(1);
    if (!uuidText.match(text).hasMatch()) {
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

QCoro::Task<void> API::acknowledgeLaunch(QUuid ticket) {
    const QString csrf = co_await token();
    co_await call(QStringLiteral("/api/auth/recorder/opened"), QStringLiteral("POST"),
                  "ticket=" + ticket.toString(QUuid::WithoutBraces).toLower().toUtf8(),
                  QStringLiteral("application/x-www-form-urlencoded"), csrf);
}
