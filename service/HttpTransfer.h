#pragma once

#include <curl/curl.h>

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/PlatformError.h"
#include "service/HttpRequest.h"

class QNetworkCookieJar;

// The sentence for the user when a request got no answer, from libcurl's result and, for a
// failed connection, the system's error number of the connect call (0 when unknown).
QString transportFailureText(CURLcode result, long systemError);

// One request of the HTTP session: its libcurl handle, the body it sends and the answer it
// collects. Cookies the service sets are stored in the jar as soon as their header arrives.
class HttpTransfer : public QObject {
    Q_OBJECT

public:
    // Throws PlatformError when a body file cannot be opened. `alsoTrusted` names a PEM file of
    // certificate authorities accepted besides the system's, when not empty.
    HttpTransfer(HttpRequest request, QNetworkCookieJar* cookies, const QByteArray& alsoTrusted);
    ~HttpTransfer() override;

    CURL* handle() const { return easy_; }
    static HttpTransfer* of(CURL* handle);

    // Starts counting silence; `silent` follows once no byte has moved for the request's limit.
    void start();
    // Records how the exchange ended; the session emits `finished` afterwards.
    void finish(CURLcode result);
    bool isFinished() const { return result_.has_value(); }
    // The answer; throws TransportError when there was none, PlatformError when a body file
    // could not be read to its end.
    HttpAnswer answer() const;

signals:
    void finished();
    void silent();

private:
    // A piece of the body with its length fixed when the transfer was made.
    struct Piece {
        QByteArray bytes;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
    };

    void openBody();
    void setMethodAndBody();
    void setHeaders();
    void setLimits();
    void openSink();
    void receiveHeader(const QByteArray& line);
    size_t receiveBody(const char* data, size_t size);
    size_t readBody(char* buffer, size_t capacity);
    void checkSilence();

    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                          curl_off_t upNow);

    HttpRequest request_;
    QNetworkCookieJar* cookies_;
    CURL* easy_;
    curl_slist* headers_ = nullptr;
    std::vector<Piece> body_;
    qint64 bodySize_ = 0;
    size_t piece_ = 0;        // the piece being read
    qint64 pieceOffset_ = 0;  // how much of it has been read
    std::optional<PlatformError> bodyFailure_;
    QByteArray received_;
    std::unique_ptr<QFile> sink_;  // where the answer's body goes when it is saved to a file
    qint64 receivedSize_ = 0;      // of the answer being received
    bool tooLong_ = false;
    char error_[CURL_ERROR_SIZE] = {};
    std::optional<CURLcode> result_;
    QTimer silence_;
    QElapsedTimer sinceMoved_;
    curl_off_t moved_ = 0;  // bytes sent and received so far, as libcurl last told
};
