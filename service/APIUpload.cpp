// The upload exchange of the service client: owner check, registration under the entry's id,
// a check whether the service already holds the file, the multipart transfer, and the digest.
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cerrno>

#include "platform/CancellationError.h"
#include "platform/PlatformError.h"
#include "platform/SystemErrorText.h"
#include "service/API.h"
#include "service/RecorderError.h"
#include "service/TransportError.h"

namespace {

constexpr int maxWaits = 120;
constexpr std::chrono::seconds waitBetweenChecks(5);

QString upperUuid(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The service recording id of a registration answer, as the upper-case recording path.
QString recordingPath(const QJsonObject& answer) {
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
    return QStringLiteral("/api/v1/recordings/") + upperUuid(*recording);
}

bool recoverable(const std::exception_ptr& error) {
    if (errorAs<TransportError>(error)) {
        return true;
    }
    const auto failure = errorAs<RecorderError>(error);
    return failure && failure->status() && (*failure->status() == 409 || *failure->status() >= 500);
}

}  // namespace

QCoro::Task<void> API::upload(Entry entry, QString source) {
    const QJsonObject me = co_await call(QStringLiteral("/api/auth/me"));
    const QJsonValue id = me.value(QStringLiteral("id"));
    if (!id.isString() || id.toString() != entry.owner) {
        throw RecorderError(QStringLiteral("Войдите в аккаунт, из которого сделана запись."));
    }
    const QString csrf = co_await token();

    const QFileInfo file(source);
    if (!file.exists()) {
        throw PlatformError(QStringLiteral("file"), ENOENT, systemErrorText(ENOENT), source);
    }
    if (file.size() <= 0) {
        throw RecorderError(QStringLiteral("Файл записи пуст."));
    }

    const QJsonObject registration{
        {QStringLiteral("fileName"), file.fileName()},
        {QStringLiteral("sizeBytes"), file.size()},
        {QStringLiteral("contentType"), QStringLiteral("video/mp4")},
        {QStringLiteral("recordedAt"), entry.date.toUTC().toString(Qt::ISODate)},
    };
    const QJsonObject answer = co_await call(
        QStringLiteral("/api/v1/recorder/uploads/") + entry.idText(), QStringLiteral("PUT"),
        QJsonDocument(registration).toJson(QJsonDocument::Compact),
        QStringLiteral("application/json"), csrf);
    const QString path = recordingPath(answer);

    if (co_await confirmedUpload(path)) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await transfer(path, source, csrf);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (recoverable(failure) && co_await confirmedUpload(path)) {
        co_return;
    }
    std::rethrow_exception(failure);
}

// The multipart body goes out as one stream of its opening lines, the recording read from disk
// and its closing lines: no copy of the recording is ever written.
QCoro::Task<void> API::transfer(QString path, QString source, QString csrf) {
    const QByteArray boundary = upperUuid(QUuid::createUuid()).toLatin1();
    const QList<HttpBodyPiece> body{
        HttpBodyPiece::ofBytes("--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; "
                               "filename=\"meeting.mp4\"\r\nContent-Type: video/mp4\r\n\r\n"),
        HttpBodyPiece::ofFile(source),
        HttpBodyPiece::ofBytes("\r\n--" + boundary + "--\r\n"),
    };
    const QString type = QStringLiteral("multipart/form-data; boundary=") + QLatin1String(boundary);
    const QJsonObject answer =
        co_await exchange(path + QStringLiteral("/content"), QStringLiteral("PUT"), std::nullopt,
                          body, type, csrf, false);
    const QJsonValue digest = answer.value(QStringLiteral("sha256"));
    if (!digest.isString() || digest.toString().isEmpty()) {
        throw RecorderError(QStringLiteral("Сервер не подтвердил сохранение."));
    }
}

QCoro::Task<bool> API::confirmedUpload(QString path) {
    for (int attempts = 0;; ++attempts) {
        const QJsonObject state = co_await call(path);
        const QJsonValue digest = state.value(QStringLiteral("sha256"));
        if (digest.isString() && !digest.toString().isEmpty()) {
            co_return true;
        }
        if (state.value(QStringLiteral("status")).toString() != QLatin1String("UPLOADING")) {
            co_return false;
        }
        if (attempts == maxWaits) {
            throw RecorderError(QStringLiteral(
                "Сервер ещё сохраняет файл. Повторная проверка доступна из очереди."));
        }
        co_await pause(waitBetweenChecks);
    }
}

QCoro::Task<void> API::pause(std::chrono::milliseconds duration) {
    const quint64 cancellations = cancellations_;
    if (wait_) {
        co_await wait_(duration);
    } else {
        QTimer timer;
        timer.setSingleShot(true);
        connect(this, &API::cancelRequested, &timer, [&timer] { timer.start(0); });
        timer.start(duration);
        co_await qCoro(&timer, &QTimer::timeout);
    }
    if (cancellations != cancellations_) {
        throw CancellationError();
    }
}
