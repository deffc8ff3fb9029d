#include "service/HttpSession.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <QCoro/QCoroSignal>

#include "platform/base/PlatformError.h"
#include "service/HttpTransfer.h"
#include "service/TransportError.h"

// The read and write readiness of one socket that libcurl asked to be watched.
struct HttpSession::Watch {
    QSocketNotifier* read;
    QSocketNotifier* write;

    Watch(HttpSession* session, curl_socket_t socket)
        : read(new QSocketNotifier(socket, QSocketNotifier::Read, session)),
          write(new QSocketNotifier(socket, QSocketNotifier::Write, session)) {
        want(false, false);
        connect(read, &QSocketNotifier::activated, session,
                [session, socket] { session->act(socket, CURL_CSELECT_IN); });
        connect(write, &QSocketNotifier::activated, session,
                [session, socket] { session->act(socket, CURL_CSELECT_OUT); });
    }
    ~Watch() {
        // Possibly inside the notifier's own signal: disabled now, deleted later.
        for (QSocketNotifier* notifier : {read, write}) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    void want(bool in, bool out) {
        read->setEnabled(in);
        write->setEnabled(out);
    }
};

HttpSession::HttpSession(QNetworkCookieJar* cookies, const QString& alsoTrusted, QObject* parent)
    : QObject(parent), cookies_(cookies) {
    // A missing file would fail every request; without it only the system's authorities count.
    if (!alsoTrusted.isEmpty() && QFile::exists(alsoTrusted)) {
        alsoTrusted_ = QFile::encodeName(alsoTrusted);
    }
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = ready == CURLE_OK ? curl_multi_init() : nullptr;
    if (!multi_) {
        throw PlatformError(QStringLiteral("curl"), ready,
                            QStringLiteral("Не удалось подготовить подключение к сервису."),
                            QStringLiteral("libcurl did not start"));
    }
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &HttpSession::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &HttpSession::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

HttpSession::~HttpSession() {
    // The transfers still in flight end here: out of the multi handle first, then freed, which
    // closes their body files; a connection cut mid-exchange is closed on removal, the idle ones
    // kept for reuse with the multi handle.
    //
    // Their awaiters are never resumed, not even with a cancellation: the frames above them
    // belong to this session's owner (the service client) and its owner in turn, which are being
    // destroyed now, or are half gone already; a flow woken here would run into them. Their
    // suspended frames stay, holding no handle or descriptor.
    for (HttpTransfer* transfer : std::as_const(running_)) {
        curl_multi_remove_handle(multi_, transfer->handle());
    }
    running_.clear();
    transfers_.clear();
    curl_multi_cleanup(multi_);
}

QCoro::Task<HttpAnswer> HttpSession::send(HttpRequest request) {
    auto transfer = std::make_unique<HttpTransfer>(std::move(request), cookies_, alsoTrusted_);
    HttpTransfer* const running = transfer.get();
    // Kept by the session, so that its destructor can end it: this frame may never resume.
    transfers_.emplace(running, std::move(transfer));
    // However this frame ends while the session lives, libcurl lets go of the transfer and it is
    // freed. Once the session is gone, so is the transfer.
    const QPointer<HttpSession> session(this);
    const auto leave = qScopeGuard([session, running] {
        if (session) {
            session->release(running);
        }
    });
    begin(running);
    co_await qCoro(running, &HttpTransfer::finished);
    // Woken only by the session's own queued call, so the session and the transfer both exist.
    co_return running->answer();
}

void HttpSession::release(HttpTransfer* transfer) {
    if (!transfer->isFinished()) {
        end(transfer, CURLE_ABORTED_BY_CALLBACK);
    }
    transfers_.erase(transfer);
}

void HttpSession::abortAll() {
    for (HttpTransfer* transfer : QList<HttpTransfer*>(running_)) {
        end(transfer, CURLE_ABORTED_BY_CALLBACK);
    }
}

void HttpSession::begin(HttpTransfer* transfer) {
    running_.append(transfer);
    connect(transfer, &HttpTransfer::silent, this,
            [this, transfer] { end(transfer, CURLE_OPERATION_TIMEDOUT); });
    transfer->start();
    if (curl_multi_add_handle(multi_, transfer->handle()) != CURLM_OK) {
        end(transfer, CURLE_FAILED_INIT);
    }
}

void HttpSession::end(HttpTransfer* transfer, CURLcode result) {
    if (running_.removeOne(transfer)) {
        curl_multi_remove_handle(multi_, transfer->handle());
    }
    transfer->finish(result);
    // On the next turn of the event loop, so that the awaiter never runs inside libcurl, and only
    // while this session and the transfer both still exist.
    const QPointer<HttpTransfer> ended(transfer);
    QMetaObject::invokeMethod(
        this,
        [ended] {
            if (ended) {
                emit ended->finished();
            }
        },
        Qt::QueuedConnection);
}

void HttpSession::act(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    collectFinished();
}

void HttpSession::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) {
            // The message is gone once its handle leaves the multi handle: read it first.
            const CURLcode result = message->data.result;
            end(HttpTransfer::of(message->easy_handle), result);
        }
    }
}

void HttpSession::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        watches_.erase(socket);
        return;
    }
    std::unique_ptr<Watch>& watch = watches_[socket];
    if (!watch) {
        watch = std::make_unique<Watch>(this, socket);
    }
    watch->want(what & CURL_POLL_IN, what & CURL_POLL_OUT);
}

int HttpSession::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    static_cast<HttpSession*>(self)->watch(socket, what);
    return 0;
}

int HttpSession::onTimer(CURLM*, long milliseconds, void* self) {
    QTimer& timer = static_cast<HttpSession*>(self)->timer_;
    if (milliseconds < 0) {
        timer.stop();
    } else {
        timer.start(int(milliseconds));
    }
    return 0;
}

bool HttpSession::tooLong(const TransportError& error) {
    return error.code() == CURLE_FILESIZE_EXCEEDED;
}
