#pragma once

#include <QCoro/QCoroTimer>

#include <QHash>
#include <QList>
#include <QTimer>
#include <exception>

#include "service/ServiceClient.h"

// The web service as the model sees it, without the exchange: every request and upload is kept,
// a request is answered with what `answers` holds for its method and path (an empty object
// otherwise) or fails with what `failures` holds for them. Answers come from the event loop, as
// a real exchange's do.
class FakeServiceClient : public ServiceClient {
public:
    const QString& base() const override { return origin; }

    QCoro::Task<QJsonObject> call(ApiRequest request) override {
        const QString key = request.method + QLatin1Char(' ') + request.path;
        requests.append(request);
        co_await answerLater();
        if (const std::exception_ptr failure = failures.value(key)) {
            std::rethrow_exception(failure);
        }
        const QJsonObject answer = answers.value(key);  // a copy (DESIGN.md, "Coroutine pitfalls")
        co_return answer;
    }

    QCoro::Task<QString> token() override {
        ++tokens;
        co_await answerLater();
        co_return QStringLiteral("csrf");
    }

    QCoro::Task<void> saveSession() override {
        co_await answerLater();
        savedSession = true;
    }
    QCoro::Task<bool> restoreSession() override {
        co_await answerLater();
        const bool stored = storedSession;
        co_return stored;
    }
    void forgetSession() override {
        savedSession = false;
        storedSession = false;
        ++forgotten;
    }

    QCoro::Task<void> upload(Entry entry, QString source) override {
        co_await answerLater();
        if (uploadFailure) {
            std::rethrow_exception(uploadFailure);
        }
        uploads.append({entry, source});
    }

    void cancel() override { ++cancellations; }

    // The requests made to `path` with `method`, in order.
    QList<ApiRequest> requestsTo(const QString& method, const QString& path) const {
        QList<ApiRequest> matching;
        for (const ApiRequest& request : requests) {
            if (request.method == method && request.path == path) {
                matching.append(request);
            }
        }
        return matching;
    }

    // The service knows the session as `user`'s: the profile check names them.
    void signIn(const QString& user) {
        answers.insert(QStringLiteral("GET /api/auth/me"), QJsonObject{{"id", user}});
    }

    struct Upload {
        Entry entry;
        QString source;
    };

    QString origin = QStringLiteral("https://service.invalid");
    QHash<QString, QJsonObject> answers;
    QHash<QString, std::exception_ptr> failures;
    std::exception_ptr uploadFailure;
    QList<ApiRequest> requests;
    QList<Upload> uploads;
    bool storedSession = false;
    bool savedSession = false;
    int tokens = 0;
    int forgotten = 0;
    int cancellations = 0;

private:
    static QCoro::Task<void> answerLater() {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await turn;
    }
};
