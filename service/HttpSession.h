#pragma once

#include <curl/curl.h>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "service/HttpRequest.h"

class HttpTransfer;
class TransportError;
class QNetworkCookieJar;
class QSocketNotifier;

// The HTTP session of the service client: one libcurl multi handle driven by the Qt event loop
// of the thread it lives in. Every request shares its connections, TLS sessions and cookie jar;
// redirects are never followed. A long body goes to the socket in large pieces with no thread
// hand-off, which is what keeps an upload near the speed and cost of the curl tool.
class HttpSession : public QObject {
    Q_OBJECT

public:
    // `cookies` is kept by the caller; without a jar no cookie is sent or kept. `alsoTrusted` names
    // a PEM file of certificate authorities accepted besides the system's.
    explicit HttpSession(QNetworkCookieJar* cookies, const QString& alsoTrusted = {},
                         QObject* parent = nullptr);
    // Ends what is still in flight: its connections and body files are closed and its libcurl
    // handles freed. Its awaiters are never resumed (see the destructor).
    ~HttpSession() override;

    // Sends one request and returns its answer, whatever the status. Throws TransportError when
    // no answer came (no connection, silence, time-out, dropped, aborted) and PlatformError when
    // a body file cannot be opened or read. A request other than GET goes on a connection of its
    // own, so that it is never sent twice.
    QCoro::Task<HttpAnswer> send(HttpRequest request);

    // Ends every request in flight with a TransportError.
    void abortAll();

    // Whether `error` ended a request whose answer was longer than its `bodyLimit`.
    static bool tooLong(const TransportError& error);

private:
    struct Watch;

    void begin(HttpTransfer* transfer);
    void release(HttpTransfer* transfer);
    void end(HttpTransfer* transfer, CURLcode result);
    void watch(curl_socket_t socket, int what);
    void act(curl_socket_t socket, int events);
    void collectFinished();

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch);
    static int onTimer(CURLM* multi, long milliseconds, void* self);

    QNetworkCookieJar* cookies_;
    QByteArray alsoTrusted_;
    CURLM* multi_;
    QTimer timer_;
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    QList<HttpTransfer*> running_;
    // Every transfer whose `send` has not ended yet, running or finished but not yet collected.
    std::map<HttpTransfer*, std::unique_ptr<HttpTransfer>> transfers_;
};
