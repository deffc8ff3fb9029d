#include "service/HttpTransfer.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include "platform/PlatformError.h"
#include "service/TransportError.h"

namespace {

// Larger pieces mean fewer reads and sends for a long body; libcurl's own default is 64 KiB.
constexpr long uploadBufferBytes = 512 * 1024;

}  // namespace

HttpTransfer::HttpTransfer(HttpRequest request, QNetworkCookieJar* cookies,
                           const QByteArray& alsoTrusted)
    : request_(std::move(request)), cookies_(cookies), easy_(curl_easy_init()) {
    if (!easy_) {
        throw PlatformError(QStringLiteral("curl"), CURLE_OUT_OF_MEMORY,
                            QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    }
    if (!request_.file.isEmpty()) {
        body_.setFileName(request_.file);
        // Unbuffered: libcurl's buffer is the only copy the bytes pass through.
        if (!body_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throw PlatformError(QStringLiteral("file"), QFileDevice::OpenError,
                                body_.errorString());
        }
    }
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.toEncoded().constData());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects reach the caller as answers; no proxy from the environment either.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    if (!alsoTrusted.isEmpty()) {
        // The system's authorities stay trusted through libcurl's certificate folder, which
        // OpenSSL reads one certificate at a time as it needs them; a bundle of all of them would
        // be parsed again for every connection.
        curl_easy_setopt(easy_, CURLOPT_CAINFO, alsoTrusted.constData());
    }
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::onWrite);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    setMethodAndBody();
    setHeaders();
    setLimits();
}

HttpTransfer::~HttpTransfer() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
}

HttpTransfer* HttpTransfer::of(CURL* handle) {
    char* self = nullptr;
    curl_easy_getinfo(handle, CURLINFO_PRIVATE, &self);
    return reinterpret_cast<HttpTransfer*>(self);
}

void HttpTransfer::setMethodAndBody() {
    const QByteArray& method = request_.method;
    if (body_.isOpen()) {
        curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, curl_off_t(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &HttpTransfer::onRead);
        curl_easy_setopt(easy_, CURLOPT_READDATA, this);
        curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes);
    } else if (request_.data) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_.data->size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.data->constData());
    }
    if (method != "GET" || body_.isOpen() || request_.data) {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.constData());
    }
}

void HttpTransfer::setHeaders() {
    bool typed = false;
    for (const auto& [name, value] : std::as_const(request_.headers)) {
        typed = typed || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        headers_ = curl_slist_append(headers_, (name + ": " + value).constData());
    }
    QByteArray cookieHeader;
    for (const QNetworkCookie& cookie : cookies_->cookiesForUrl(request_.url)) {
        cookieHeader += (cookieHeader.isEmpty() ? "" : "; ") +
                        cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    if (!cookieHeader.isEmpty()) {
        headers_ = curl_slist_append(headers_, "Cookie: " + cookieHeader);
    }
    // libcurl would otherwise add a form type of its own, and wait for "100 Continue" before a
    // large body, which the service never sends.
    if (!typed && (body_.isOpen() || request_.data)) {
        headers_ = curl_slist_append(headers_, "Content-Type:");
    }
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

void HttpTransfer::setLimits() {
    // Less than a byte a second over the idle time counts as silence.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, long(request_.idleSeconds));
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, long(request_.idleSeconds));
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT, long(request_.wholeSeconds));
}

void HttpTransfer::finish(CURLcode result) {
    result_ = result;
}

HttpAnswer HttpTransfer::answer() const {
    Q_ASSERT(result_);
    if (*result_ != CURLE_OK) {
        const QString detail = QString::fromUtf8(error_);
        throw TransportError(
            *result_, detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(*result_)) : detail);
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return {int(status), received_};
}

void HttpTransfer::receiveHeader(const QByteArray& line) {
    const int colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).trimmed().compare("Set-Cookie", Qt::CaseInsensitive) != 0) {
        return;
    }
    const QList<QNetworkCookie> cookies =
        QNetworkCookie::parseCookies(line.mid(colon + 1).trimmed());
    cookies_->setCookiesFromUrl(cookies, request_.url);
}

size_t HttpTransfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    const qint64 read = transfer->body_.read(buffer, qint64(size * count));
    return read < 0 ? CURL_READFUNC_ABORT : size_t(read);
}

size_t HttpTransfer::onWrite(char* data, size_t size, size_t count, void* self) {
    static_cast<HttpTransfer*>(self)->received_.append(data, qsizetype(size * count));
    return size * count;
}

size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    static_cast<HttpTransfer*>(self)->receiveHeader(QByteArray(data, qsizetype(size * count)));
    return size * count;
}
