#include "service/HttpTransfer.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/SystemErrorText.h"
#include "service/TransportError.h"

namespace {

const QString redirectFailure =
    QStringLiteral("Сервис перенаправил запрос по недопустимому адресу.");

// Larger pieces mean fewer reads and sends for a long body; libcurl's own default is 64 KiB.
constexpr long uploadBufferBytes = 512 * 1024;

}  // namespace

QString transportFailureText(CURLcode result, long systemError) {
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("Не удалось найти адрес сервиса.");
        case CURLE_COULDNT_RESOLVE_PROXY:
            return QStringLiteral("Не удалось найти адрес прокси-сервера.");
        case CURLE_COULDNT_CONNECT:
            switch (systemError) {
                case ECONNREFUSED:
                    return QStringLiteral("Сервис не принимает подключения.");
                case ETIMEDOUT:
                    return QStringLiteral("Сервис не ответил вовремя.");
                default:
                    return QStringLiteral("Нет соединения с сервисом.");
            }
        case CURLE_OPERATION_TIMEDOUT:
            return QStringLiteral("Сервис не ответил вовремя.");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_USE_SSL_FAILED:
            return QStringLiteral("Не удалось установить защищённое соединение с сервисом.");
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return QStringLiteral("Соединение с сервисом прервалось.");
        case CURLE_ABORTED_BY_CALLBACK:
            return QStringLiteral("Запрос к сервису прерван.");
        case CURLE_FILESIZE_EXCEEDED:
            return QStringLiteral("Ответ сервиса слишком велик.");
        case CURLE_TOO_MANY_REDIRECTS:
            return redirectFailure;
        default:
            return QStringLiteral("Не удалось связаться с сервисом.");
    }
}

HttpTransfer::HttpTransfer(HttpRequest request, QNetworkCookieJar* cookies,
                           const QByteArray& alsoTrusted)
    : request_(std::move(request)), cookies_(cookies), easy_(curl_easy_init()) {
    if (!easy_) {
        throw PlatformError(QStringLiteral("curl"), CURLE_OUT_OF_MEMORY,
                            transportFailureText(CURLE_OUT_OF_MEMORY, 0),
                            QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    }
    openBody();
    openSink();
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy_, CURLOPT_URL, request_.url.toEncoded().constData());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects reach the caller as answers unless it asked for them to be followed, and then
    // only to secure addresses. The proxy is the environment's, as libcurl reads it (https_proxy,
    // all_proxy, no_proxy).
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, request_.redirects > 0 ? 1L : 0L);
    if (request_.redirects > 0) {
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, long(request_.redirects));
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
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
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    setMethodAndBody();
    setHeaders();
    setLimits();
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    connect(&silence_, &QTimer::timeout, this, &HttpTransfer::checkSilence);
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

void HttpTransfer::openBody() {
    for (const HttpBodyPiece& given : std::as_const(request_.stream)) {
        Piece piece;
        if (given.file.isEmpty()) {
            piece.bytes = given.bytes;
            piece.size = given.bytes.size();
        } else {
            piece.file = std::make_unique<QFile>(given.file);
            // Unbuffered: libcurl's buffer is the only copy the bytes pass through.
            errno = 0;
            if (!piece.file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                throw fileError(*piece.file, errno);
            }
            // The length announced is the file's length now; the body sends exactly that much.
            piece.size = piece.file->size();
        }
        bodySize_ += piece.size;
        body_.push_back(std::move(piece));
    }
}

void HttpTransfer::openSink() {
    if (request_.saveTo.isEmpty()) {
        return;
    }
    sink_ = std::make_unique<QFile>(request_.saveTo);
    errno = 0;
    if (!sink_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw fileError(*sink_, errno);
    }
}

void HttpTransfer::setMethodAndBody() {
    const QByteArray& method = request_.method;
    const bool streamed = !request_.stream.isEmpty();
    if (streamed) {
        curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, curl_off_t(bodySize_));
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &HttpTransfer::onRead);
        curl_easy_setopt(easy_, CURLOPT_READDATA, this);
        curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes);
    } else if (request_.data) {
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request_.data->size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.data->constData());
    }
    if (method != "GET" || streamed || request_.data) {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    if (method != "GET") {
        // libcurl sends a request again, unasked, when a reused connection turns out to have been
        // closed before any answer came; the service may have carried the first one out by then.
        // On a connection of its own that was never used before, a request is sent once.
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    }
}

void HttpTransfer::setHeaders() {
    bool typed = false;
    for (const auto& [name, value] : std::as_const(request_.headers)) {
        typed = typed || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        headers_ = curl_slist_append(headers_, (name + ": " + value).constData());
    }
    QByteArray cookieHeader;
    const QList<QNetworkCookie> cookies =
        cookies_ ? cookies_->cookiesForUrl(request_.url) : QList<QNetworkCookie>();
    for (const QNetworkCookie& cookie : cookies) {
        cookieHeader += (cookieHeader.isEmpty() ? "" : "; ") +
                        cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    if (!cookieHeader.isEmpty()) {
        headers_ = curl_slist_append(headers_, "Cookie: " + cookieHeader);
    }
    // libcurl would otherwise add a form type of its own, and wait for "100 Continue" before a
    // large body, which the service never sends.
    if (!typed && (!request_.stream.isEmpty() || request_.data)) {
        headers_ = curl_slist_append(headers_, "Content-Type:");
    }
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

void HttpTransfer::setLimits() {
    // Silence is counted here from the last byte moved (see checkSilence): libcurl's low-speed
    // check averages over several seconds and fires late. Connecting is bounded the same way.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(request_.silence.count()));
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, long(request_.whole.count()));
    if (request_.bodyLimit) {
        // Refused before the body comes when its announced length is already too long.
        curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(*request_.bodyLimit));
    }
}

void HttpTransfer::start() {
    sinceMoved_.start();
    silence_.start(request_.silence);
}

void HttpTransfer::checkSilence() {
    if (isFinished()) {
        return;
    }
    const qint64 left = request_.silence.count() - sinceMoved_.elapsed();
    if (left > 0) {
        silence_.start(int(left));
        return;
    }
    std::snprintf(error_, sizeof error_, "nothing moved for %lld ms",
                  static_cast<long long>(request_.silence.count()));
    emit silent();
}

void HttpTransfer::finish(CURLcode result) {
    result_ = result;
    silence_.stop();
    if (sink_ && sink_->isOpen() && !bodyFailure_) {
        errno = 0;
        if (!sink_->flush()) {
            bodyFailure_ = fileError(*sink_, errno);
        }
        sink_->close();
    }
}

HttpAnswer HttpTransfer::answer() const {
    Q_ASSERT(result_);
    if (bodyFailure_) {
        throw *bodyFailure_;
    }
    if (tooLong_) {
        throw TransportError(
            CURLE_FILESIZE_EXCEEDED, transportFailureText(CURLE_FILESIZE_EXCEEDED, 0),
            QStringLiteral("the answer grew past %1 bytes").arg(request_.bodyLimit.value_or(0)));
    }
    if (*result_ != CURLE_OK) {
        long systemError = 0;
        curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &systemError);
        const QString detail = QString::fromUtf8(error_);
        // A followed redirect to an address of another kind ends the same way as a request for one.
        const bool redirected = *result_ == CURLE_UNSUPPORTED_PROTOCOL && request_.redirects > 0;
        throw TransportError(
            *result_, redirected ? redirectFailure : transportFailureText(*result_, systemError),
            detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(*result_)) : detail);
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return {int(status), received_};
}

void HttpTransfer::receiveHeader(const QByteArray& line) {
    sinceMoved_.start();
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after a redirect that was followed): only its body counts.
        received_.clear();
        receivedSize_ = 0;
        if (sink_ && sink_->isOpen() && (!sink_->seek(0) || !sink_->resize(0))) {
            bodyFailure_ = fileError(*sink_, errno);
        }
        return;
    }
    if (!cookies_) {
        return;
    }
    const int colon = line.indexOf(':');
    if (colon <= 0 || line.left(colon).trimmed().compare("Set-Cookie", Qt::CaseInsensitive) != 0) {
        return;
    }
    const QList<QNetworkCookie> cookies =
        QNetworkCookie::parseCookies(line.mid(colon + 1).trimmed());
    cookies_->setCookiesFromUrl(cookies, request_.url);
}

size_t HttpTransfer::readBody(char* buffer, size_t capacity) {
    size_t filled = 0;
    while (filled < capacity && piece_ < body_.size()) {
        Piece& piece = body_[piece_];
        const qint64 want = qMin<qint64>(piece.size - pieceOffset_, qint64(capacity - filled));
        if (want == 0) {
            ++piece_;
            pieceOffset_ = 0;
            continue;
        }
        qint64 got = want;
        if (piece.file) {
            errno = 0;
            got = piece.file->read(buffer + filled, want);
            if (got <= 0) {
                // A read error, or a file cut shorter than the length already announced.
                bodyFailure_ = got < 0 ? fileError(*piece.file, errno)
                                       : PlatformError(QStringLiteral("file"), 0,
                                                       QStringLiteral("Файл изменился во время "
                                                                      "отправки."),
                                                       piece.file->fileName());
                return CURL_READFUNC_ABORT;
            }
        } else {
            std::memcpy(buffer + filled, piece.bytes.constData() + pieceOffset_, size_t(want));
        }
        filled += size_t(got);
        pieceOffset_ += got;
    }
    return filled;
}

size_t HttpTransfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->readBody(buffer, size * count);
}

size_t HttpTransfer::receiveBody(const char* data, size_t size) {
    receivedSize_ += qint64(size);
    if (request_.bodyLimit && receivedSize_ > *request_.bodyLimit) {
        // Anything but the size given ends the transfer.
        tooLong_ = true;
        return 0;
    }
    if (!sink_) {
        received_.append(data, qsizetype(size));
        return size;
    }
    errno = 0;
    if (bodyFailure_ || sink_->write(data, qint64(size)) != qint64(size)) {
        if (!bodyFailure_) {
            bodyFailure_ = fileError(*sink_, errno);
        }
        return 0;
    }
    return size;
}

size_t HttpTransfer::onWrite(char* data, size_t size, size_t count, void* self) {
    return static_cast<HttpTransfer*>(self)->receiveBody(data, size * count);
}

size_t HttpTransfer::onHeader(char* data, size_t size, size_t count, void* self) {
    static_cast<HttpTransfer*>(self)->receiveHeader(QByteArray(data, qsizetype(size * count)));
    return size * count;
}

int HttpTransfer::onProgress(void* self, curl_off_t, curl_off_t downNow, curl_off_t,
                             curl_off_t upNow) {
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (downNow + upNow != transfer->moved_) {
        transfer->moved_ = downNow + upNow;
        transfer->sinceMoved_.start();
    }
    return 0;
}
