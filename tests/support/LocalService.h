/*
 * Drives the local test service over the network: a call sends one request to an admin path and
 * blocks until the answer is parsed, so a test reads as straight-line code. Constructing the
 * object resets the service, so it has to come before the faults and sessions a test sets up.
 * Everything after that goes through `admin()`, which turns a failed request into an exception.
 * The log helpers read back what the service received, and `headersOf()` unpacks one entry of that
 * log.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrl>
#include <stdexcept>

#include "service/API.h"
#include "service/CookieJar.h"
#include "support/Await.h"

// The local service started by tests/env/with-service.sh, reached through its admin API.
class LocalService {
public:
    LocalService() : origin(qEnvironmentVariable("VORNIC_TEST_ORIGIN")) {
        if (origin.isEmpty()) {
            throw std::runtime_error("run this test through tests/env/with-service.sh");
        }
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(qEnvironmentVariable("VORNIC_TEST_CA")));
        // Has to be set before the reset below, since `admin()` puts it on every request.
        ssl_ = ssl;
        admin("POST", "/__admin/reset");
    }

    const QString origin;

    // Waits in an event loop of its own, so timers and other events of this thread are handled
    // meanwhile. A network error or an HTTP status such as 404 throws. An answer that is not a
    // JSON object comes back as an array, empty when there was no JSON, and `toObject()` on that
    // gives an empty object.
    QJsonValue admin(const QByteArray& method, const QString& path,
                     const QJsonValue& body = QJsonValue()) {
        QNetworkRequest request(QUrl(origin + path));
        request.setSslConfiguration(ssl_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QByteArray bytes;
        if (body.isObject()) {
            bytes = QJsonDocument(body.toObject()).toJson();
        } else if (body.isArray()) {
            bytes = QJsonDocument(body.toArray()).toJson();
        }
        QNetworkReply* reply = network_.sendCustomRequest(request, method, bytes);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        // Deletion waits for the event loop, so the reply can still be read below, and the throw
        // does not leak it.
        reply->deleteLater();
        const QByteArray answer = reply->readAll();
        if (reply->error() != QNetworkReply::NoError) {
            throw std::runtime_error(("admin " + method + " " + path.toUtf8() + ": " +
                                      reply->errorString().toUtf8() + " " + answer)
                                         .toStdString());
        }
        const QJsonDocument document = QJsonDocument::fromJson(answer);
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }

    void faults(const QJsonArray& rules) { admin("PUT", "/__admin/faults", rules); }

    // Signs `api` in as the user without a browser: the service makes a session for it.
    QString signIn(API& api, const QString& userId = QString()) {
        // With no `userId` the body is still sent, as `{}`, and the returned id tells whom the
        // service signed in.
        QJsonObject request;
        if (!userId.isEmpty()) {
            request.insert("userId", userId);
        }
        const QJsonObject session = admin("POST", "/__admin/session", request).toObject();
        QNetworkCookie cookie(session["name"].toString().toUtf8(),
                              session["value"].toString().toUtf8());
        cookie.setDomain(QUrl(origin).host());
        cookie.setPath(session["path"].toString());
        cookie.setSecure(true);
        api.cookies().insertCookie(cookie);
        return session["userId"].toString();
    }

    QJsonArray requests() { return admin("GET", "/__admin/requests")["requests"].toArray(); }
    void clearRequests() { admin("DELETE", "/__admin/requests"); }
    QJsonObject state() { return admin("GET", "/__admin/state").toObject(); }

    // The request log's entries for one method and path.
    QJsonArray requestsTo(const QString& method, const QString& path) {
        QJsonArray found;
        for (const QJsonValue& each : requests()) {
            const QJsonObject request = each.toObject();
            if (request["method"].toString() == method && request["path"].toString() == path) {
                found.append(request);
            }
        }
        return found;
    }

private:
    QNetworkAccessManager network_;
    QSslConfiguration ssl_;
};

// The header names of a logged request, in the order they arrived, with their values.
inline QList<QPair<QString, QString>> headersOf(const QJsonObject& request) {
    // Pairs in a list, not a map, so that a header sent twice stays twice.
    QList<QPair<QString, QString>> headers;
    for (const QJsonValue& pair : request["headers"].toArray()) {
        headers.append({pair.toArray()[0].toString(), pair.toArray()[1].toString()});
    }
    return headers;
}
