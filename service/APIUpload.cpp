// The upload exchange of the service client: owner check, registration under the entry's id,
// a check whether the service already holds the file, the multipart transfer, and the digest.
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <cerrno>

#include "platform/base/CancellationError.h"
#include "platform/base/PlatformError.h"
#include "platform/base/SystemErrorText.h"
#include "service/API.h"
#include "service/RecorderError.h"
#include "service/TransportError.h"

namespace {

// Together these bound the wait for a file the service is still saving: 120 pauses of 5 seconds,
// 600 seconds in all, plus the time the checks themselves take.
constexpr int maxWaits = 120;
constexpr std::chrono::seconds waitBetweenChecks(5);

// The service recording id of a registration answer, as the upper-case recording path.
QString recordingPath(const QJsonObject& answer) {
    // One error covers each unusable answer: no items, a first item that is not an object, or an
    // id that is not text in the plain UUID form.
    const RecorderError unusable(QStringLiteral("Не удалось получить номер загрузки."));
    const QJsonArray items = answer.value(QStringLiteral("items")).toArray();
    if (items.isEmpty() || !items.first().isObject()) {
        throw unusable;
    }
    const QJsonValue id = items.first().toObject().value(QStringLiteral("recordingId"));
    const std::optional<QUuid> recording = Entry::idFromText(id.toString());
    if (!id.isString() || !recording) {
        throw unusable;
    }
    return QStringLiteral("/api/v1/recordings/") + uuidText(*recording);
}

// After any pause the client may have gone with its owner: nothing of it is touched then, and
// the upload ends as cancelled.
void throwIfGone(const QPointer<API>& client) {
    if (!client) {
        throw CancellationError();
    }
}

// Decides whether a failed transfer is worth a second look at the service, which may hold the file
// although the answer was lost. Transport failures, 409 and statuses from 500 up qualify: 503
// gives true, while 403 or an error without a status gives false.
bool recoverable(const std::exception_ptr& error) {
    if (errorAs<TransportError>(error)) {
        return true;
    }
    const auto failure = errorAs<RecorderError>(error);
    return failure && failure->status() && (*failure->status() == 409 || *failure->status() >= 500);
}

}  // namespace

// The client can be destroyed during any co_await, so `self` is tested before the next member
// call. `entry` and `source` are taken by value and live in the coroutine frame, so they stay
// valid across the pauses.
QCoro::Task<void> API::upload(Entry entry, QString source) {
    const QPointer<API> self(this);
    ApiRequest profile{.path = QStringLiteral("/api/auth/me")};
    const QJsonObject me = co_await call(std::move(profile));
    if (profileId(me) != entry.owner) {
        throw RecorderError(QStringLiteral("Войдите в аккаунт, из которого сделана запись."));
    }
    throwIfGone(self);
    const QString csrf = co_await token();

    const QFileInfo file(source);
    if (!file.exists()) {
        throw PlatformError(QStringLiteral("file"), ENOENT, systemErrorText(ENOENT), source);
    }
    if (file.size() <= 0) {
        throw RecorderError(QStringLiteral("Файл записи пуст."));
    }

    const QJsonObject body{
        {QStringLiteral("fileName"), file.fileName()},
        {QStringLiteral("sizeBytes"), file.size()},
        {QStringLiteral("contentType"), QStringLiteral("video/mp4")},
        {QStringLiteral("recordedAt"), entry.date.toUTC().toString(Qt::ISODate)},
    };
    // The path is built from the entry's id, so a later attempt for the same entry registers at
    // the same address.
    ApiRequest registration{
        .path = QStringLiteral("/api/v1/recorder/uploads/") + entry.idText(),
        .method = QStringLiteral("PUT"),
        .body = QJsonDocument(body).toJson(QJsonDocument::Compact),
        .type = QStringLiteral("application/json"),
        .csrf = csrf,
    };
    throwIfGone(self);
    const QJsonObject answer = co_await call(std::move(registration));
    const QString path = recordingPath(answer);

    throwIfGone(self);
    // An earlier attempt may have delivered the file already; then the upload ends here without
    // sending it again.
    if (co_await confirmedUpload(path)) {
        co_return;
    }
    throwIfGone(self);
    // The error is carried out of the handler because C++ forbids co_await inside a catch block,
    // and the recovery check has to await.
    std::exception_ptr failure;
    try {
        co_await transfer(path, source, csrf);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // If the service turns out to hold the file, the failed transfer counts as success. An error
    // thrown by this check itself replaces the transfer's error; a plain "no" lets the original
    // one through below.
    if (recoverable(failure)) {
        throwIfGone(self);
        if (co_await confirmedUpload(path)) {
            co_return;
        }
    }
    std::rethrow_exception(failure);
}

// The multipart body goes out as one stream of its opening lines, the recording read from disk
// and its closing lines: no copy of the recording is ever written.
QCoro::Task<void> API::transfer(QString path, QString source, QString csrf) {
    // A fresh random UUID keeps the boundary from matching bytes inside the recording. The header
    // and both delimiter lines must use this same value.
    const QByteArray boundary = uuidText(QUuid::createUuid()).toLatin1();
    const QList<HttpBodyPiece> body{
        HttpBodyPiece::ofBytes("--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; "
                               "filename=\"meeting.mp4\"\r\nContent-Type: video/mp4\r\n\r\n"),
        HttpBodyPiece::ofFile(source),
        HttpBodyPiece::ofBytes("\r\n--" + boundary + "--\r\n"),
    };
    const QString type = QStringLiteral("multipart/form-data; boundary=") + QLatin1String(boundary);
    ApiRequest request{
        .path = path + QStringLiteral("/content"),
        .method = QStringLiteral("PUT"),
        .type = type,
        .csrf = csrf,
    };
    // Goes to `exchange` directly because `call` takes no body pieces. No member is touched after
    // this await, so no check of the client's lifetime is needed here.
    const QJsonObject answer = co_await exchange(std::move(request), body);
    const QJsonValue digest = answer.value(QStringLiteral("sha256"));
    if (!digest.isString() || digest.toString().isEmpty()) {
        throw RecorderError(QStringLiteral("Сервер не подтвердил сохранение."));
    }
}

// Returns true once the service reports a non-empty digest, and false when it has none and is not
// saving. While the status is UPLOADING it pauses and asks again.
QCoro::Task<bool> API::confirmedUpload(QString path) {
    const QPointer<API> self(this);
    for (int attempts = 0;; ++attempts) {
        throwIfGone(self);
        ApiRequest check{.path = path};
        const QJsonObject state = co_await call(std::move(check));
        const QJsonValue digest = state.value(QStringLiteral("sha256"));
        if (digest.isString() && !digest.toString().isEmpty()) {
            co_return true;
        }
        // A missing status reads as empty text and so also gives false, which lets `upload` send
        // the file or report the earlier failure.
        if (state.value(QStringLiteral("status")).toString() != QLatin1String("UPLOADING")) {
            co_return false;
        }
        // Tested after the check and before the pause, so the last pause is still followed by a
        // check: 121 checks with 120 pauses between them.
        if (attempts == maxWaits) {
            throw RecorderError(QStringLiteral(
                "Сервер ещё сохраняет файл. Повторная проверка доступна из очереди."));
        }
        co_await pause(waitBetweenChecks);
    }
}

QCoro::Task<void> API::pause(std::chrono::milliseconds duration) {
    const QPointer<API> self(this);
    // The counter is remembered before waiting, so a cancellation during the pause shows as a
    // difference afterwards, whichever way the wait ended.
    const quint64 cancellations = cancellations_;
    if (wait_) {
        // A copy: the pause may outlive this client, and with it its member.
        const Wait wait = wait_;
        co_await wait(duration);
    } else {
        QTimer timer;
        timer.setSingleShot(true);
        // Cancelling restarts the timer with zero delay, so the coroutine wakes through the same
        // timeout signal it awaits. The timer is the connection's context, which drops the
        // connection when the local timer is destroyed.
        connect(this, &API::cancelRequested, &timer, [&timer] { timer.start(0); });
        timer.start(duration);
        co_await qCoro(&timer, &QTimer::timeout);
    }
    // Must come before the comparison below, which reads a member of the client.
    throwIfGone(self);
    if (cancellations != cancellations_) {
        throw CancellationError();
    }
}
