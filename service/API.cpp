/*
 * Sends requests to the service and turns the answers into JSON objects or errors. call() settles
 * what the body is, exchange() builds the request, awaits the HTTP session and checks for
 * cancellation, and mapAnswer() judges the status. One cookie jar is shared by the HTTP session
 * and the vault, which saves and restores it under the base address. cancel() raises a counter
 * that each exchange compares with the value it started with. acknowledgeLaunch() shows the order
 * for a protected POST: token() first, then the call that carries it.
 */
#include "service/API.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRegularExpression>

#include "platform/base/CancellationError.h"
#include "platform/base/PlatformError.h"
#include "service/CookieJar.h"
#include "service/HttpSession.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "service/TransportError.h"

namespace {

HttpRequest buildRequest(const QUrl& url, const QString& method, const QString& base,
                         const std::optional<QString>& type, const std::optional<QString>& csrf,
                         bool streamed, bool recordingPreflight, const API::TimeLimits& limits) {
    HttpRequest request;
    request.url = url;
    request.method = method.toUtf8();
    // A request with a streamed body gets a silence limit of its own; the limit on the whole
    // exchange is the same for both.
    request.silence = streamed ? limits.fileSilence : limits.silence;
    request.whole = limits.whole;

    auto header = [&request](const char* name, const QByteArray& value) {
        request.headers.append({QByteArray(name), value});
    };
    header("User-Agent", recordingPreflight ? "VornicRecorder" : "VornicRecorder/macOS");
    header("X-Dededada-Platform", "macos");
    header("X-Dededada-Version", API::version().toUtf8());
    header("Accept", "application/json");
    if (type) {
        header("Content-Type", type->toUtf8());
    }
    // A GET carries neither header, even when a token was passed in.
    if (method != QLatin1String("GET")) {
        header("Origin", base.toUtf8());
        if (csrf) {
            header("X-XSRF-TOKEN", csrf->toUtf8());
        }
    }
    return request;
}

// Only a status from 200 to 299 gives an object. An empty body and valid JSON that is no object,
// such as "[1]", both give an empty one, so a caller must check for the fields it needs, as
// token() does. Other statuses throw with the status as the code: 404 gives "HTTP 404" and 404.
QJsonObject mapAnswer(const HttpAnswer& answer) {
    const int status = answer.status;
    if (status >= 200 && status <= 299) {
        const QByteArray& body = answer.body;
        if (body.isEmpty()) {
            return {};
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) {
            throw PlatformError(QStringLiteral("json"), error.error, error.errorString(),
                                error.errorString());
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

// A client without a vault keeps nothing across runs.
QCoro::Task<void> nothingKept() {
    co_return;
}

QCoro::Task<bool> nothingStored() {
    co_return false;
}

}  // namespace

API::API(QString base, std::shared_ptr<SessionVault> vault, QObject* parent)
    : ServiceClient(parent),
      base_(std::move(base)),
      cookies_(new CookieJar(this)),
      // A development build trusts the local service's own certificate besides the system's.
      session_(new HttpSession(cookies_, QStringLiteral(VORNIC_TRUSTED_CA), this)),
      vault_(std::move(vault)) {}

API::~API() = default;

QString API::origin() {
    return QStringLiteral(VORNIC_ORIGIN);
}

QString API::version() {
    const QString built = QStringLiteral(VORNIC_VERSION);
    // A build with an empty version setting reports this number instead.
    return built.isEmpty() ? QStringLiteral("0.1.19") : built;
}

QCoro::Task<QJsonObject> API::call(ApiRequest request) {
    QList<HttpBodyPiece> stream;
    if (request.file) {
        stream.append(HttpBodyPiece::ofFile(*request.file));
        // The file takes the place of a body given with it, so that a request never has both.
        request.body.reset();
    }
    return exchange(std::move(request), std::move(stream));
}

// The parameters are taken by value because they must live in the coroutine across the wait; a
// reference could outlast the caller's object.
QCoro::Task<QJsonObject> API::exchange(ApiRequest request, QList<HttpBodyPiece> stream) {
    const QUrl url(base_ + request.path);
    Q_ASSERT_X(url.isValid(), "API::call", "base and path are fixed settings and identifiers");
    HttpRequest sent = buildRequest(url, request.method, base_, request.type, request.csrf,
                                    !stream.isEmpty(), request.recordingPreflight, limits_);
    sent.data = std::move(request.body);
    sent.stream = std::move(stream);

    const QPointer<API> self(this);
    // Noted before the wait. If it is 3 here and cancel() makes it 4 meanwhile, the exchange ends
    // with CancellationError even when a good answer arrived.
    const quint64 cancellations = cancellations_;
    HttpAnswer answer;
    std::exception_ptr failure;
    try {
        answer = co_await session_->send(std::move(sent));
    } catch (...) {
        // Held back so that the cancellation check comes first: a send that fails because it was
        // aborted is then reported as cancelled, not as a transport error.
        failure = std::current_exception();
    }
    // `self` must be tested first, since cancellations_ cannot be read once this object is gone.
    // What follows uses local values alone.
    if (!self || cancellations != cancellations_) {
        throw CancellationError();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return mapAnswer(answer);
}

QCoro::Task<void> API::saveSession() {
    if (!vault_) {
        return nothingKept();
    }
    // Not a coroutine itself: the vault's own task goes straight to the caller.
    return vault_->saveSession(base_, *cookies_);
}

QCoro::Task<bool> API::restoreSession() {
    if (!vault_) {
        return nothingStored();
    }
    return vault_->restoreSession(base_, *cookies_);
}

void API::forgetSession() {
    if (!vault_) {
        // Without a vault the jar in memory is all there is to forget.
        cookies_->clear();
        return;
    }
    vault_->forgetSession(base_, *cookies_);
}

void API::cancel() {
    // Raised before the abort, so that an exchange that resumes while abortAll() runs already sees
    // the new count.
    ++cancellations_;
    session_->abortAll();
    emit cancelRequested();
}

QCoro::Task<QString> API::token() {
    ApiRequest request{.path = QStringLiteral("/api/auth/csrf")};
    const QJsonObject answer = co_await call(std::move(request));
    const QJsonValue token = answer.value(QStringLiteral("token"));
    // A missing field reads as an undefined value and is refused here like a number or null would
    // be.
    if (!token.isString()) {
        throw RecorderError(QStringLiteral("Не удалось подтвердить сессию."));
    }
    co_return token.toString();
}

std::optional<QUuid> API::launchTicket(const QString& address) {
    // The text as written, not as QUrl would decode it: "%30" for "0" or an empty "@" user
    // info must not pass for the plain form. Scheme and host in any case, the UUID too.
    static const QRegularExpression exactForm(
        QRegularExpression::anchoredPattern(
            QStringLiteral("vornic-recorder://open/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
                           "[0-9a-f]{4}-[0-9a-f]{12})")),
        QRegularExpression::CaseInsensitiveOption);
    // The pattern must match the whole text, so a trailing slash or a query after the UUID gives
    // nullopt.
    const QRegularExpressionMatch match = exactForm.match(address);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QUuid::fromString(match.capturedView(1));
}

std::optional<QUuid> API::launchTicket(const QUrl& url) {
    // Passes on the percent-encoded text, so that one pattern decides for both overloads.
    return launchTicket(url.toString(QUrl::FullyEncoded));
}

QCoro::Task<void> API::acknowledgeLaunch(QUuid ticket) {
    const QPointer<API> self(this);
    const QString csrf = co_await token();
    // The object may have been destroyed during the wait, and call() below uses its members.
    if (!self) {
        throw CancellationError();
    }
    // The ticket is sent without braces and in lower case; hex digits and hyphens need no escaping
    // in a form body.
    ApiRequest request{
        .path = QStringLiteral("/api/auth/recorder/opened"),
        .method = QStringLiteral("POST"),
        .body = "ticket=" + ticket.toString(QUuid::WithoutBraces).toLower().toUtf8(),
        .type = QStringLiteral("application/x-www-form-urlencoded"),
        .csrf = csrf,
    };
    // The answer's content is not used; a refusal still reaches the caller as the exception from
    // mapAnswer().
    co_await call(std::move(request));
}
