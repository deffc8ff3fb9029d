#pragma once

#include <curl/curl.h>

#include <QFile>
#include <QObject>
#include <optional>

#include "service/HttpRequest.h"

class QNetworkCookieJar;

// One request of the HTTP session: its libcurl handle, the body it sends and the answer it
// collects. Cookies the service sets are stored in the jar as soon as their header arrives.
class HttpTransfer : public QObject {
    Q_OBJECT

public:
    // Throws PlatformError when the body file cannot be opened. `alsoTrusted` names a PEM file
    // of certificate authorities accepted besides the system's, when not empty.
    HttpTransfer(HttpRequest request, QNetworkCookieJar* cookies, const QByteArray& alsoTrusted);
    ~HttpTransfer() override;

    CURL* handle() const { return easy_; }
    static HttpTransfer* of(CURL* handle);

    // Records how the exchange ended; the session emits `finished` afterwards.
    void finish(CURLcode result);
    bool isFinished() const { return result_.has_value(); }
    // The answer; throws TransportError when there was none.
    HttpAnswer answer() const;

signals:
    void finished();

private:
    void setMethodAndBody();
    void setHeaders();
    void setLimits();
    void receiveHeader(const QByteArray& line);

    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    HttpRequest request_;
    QNetworkCookieJar* cookies_;
    CURL* easy_;
    curl_slist* headers_ = nullptr;
    QFile body_;
    QByteArray received_;
    char error_[CURL_ERROR_SIZE] = {};
    std::optional<CURLcode> result_;
};
