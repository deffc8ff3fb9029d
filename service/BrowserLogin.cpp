/*
 * Runs one browser sign-in at a time over a temporary loopback listener. `authorize` sets up the
 * attempt, opens the page and sleeps until `ended`; meanwhile socket signals drive each connection
 * from `accept` through `receive` and `callbackCode` to `reply`. Success, timeout, cancellation
 * and a browser that fails to open all finish in `end`, which tears down the sockets, stores the
 * outcome and wakes `authorize`. `connections_` holds the sockets still being served, and a socket
 * missing from it is ignored by the handlers.
 */
#include "service/BrowserLogin.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "platform/base/CancellationError.h"
#include "platform/base/PlatformError.h"
#include "service/RecorderError.h"

namespace {

// The URL alphabet replaces "+" and "/" with "-" and "_", so the values fit into an address
// without escaping.
QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Kept as UTF-8 bytes because Content-Length counts bytes, and a Cyrillic letter takes two.
const QByteArray replyBody =
    QStringLiteral("Вернитесь в Vornic Dededada. Эту вкладку можно закрыть.").toUtf8();

}  // namespace

BrowserLogin::BrowserLogin(QString origin, QObject* parent)
    : QObject(parent), origin_(std::move(origin)) {}

QString BrowserLogin::nonce() {
    // The length must stay a multiple of four: the array starts uninitialised and is filled as 32
    // / 4 = 8 whole words.
    QByteArray bytes(32, Qt::Uninitialized);
    // The system's generator draws from the kernel's entropy source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    return base64url(bytes);
}

// The hash is taken over the verifier's text, not over the 32 bytes that text encodes, as S256
// requires.
QString BrowserLogin::challengeOf(const QString& verifier) {
    return base64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

quint16 BrowserLogin::port() const {
    return listener_ ? listener_->serverPort() : 0;
}

QCoro::Task<BrowserLogin::Grant> BrowserLogin::authorize(Opener open) {
    if (!finished_) {
        cancel();  // one attempt at a time: a new one replaces the old
    }
    // Two independent values: the state goes out in the page's address and must come back, while
    // only the hash of the verifier goes out.
    const Attempt attempt{nonce(), nonce()};
    const QString challenge = challengeOf(attempt.verifier);

    auto* listener = new QTcpServer(this);
    if (!listener->listen(QHostAddress::LocalHost, 0)) {
        // The error copies the listener's details before the listener is deleted.
        const PlatformError error(QStringLiteral("network"), listener->serverError(),
                                  listener->errorString());
        delete listener;
        throw error;
    }
    listener->setMaxPendingConnections(maxConnections);
    // Members change only once listening has succeeded, so a failed start leaves no half-open
    // attempt behind.
    listener_ = listener;
    attempt_ = attempt;
    finished_ = false;
    failure_ = nullptr;
    grant_.reset();
    connect(listener, &QTcpServer::newConnection, this, &BrowserLogin::accept);

    // As the listener's child, the timer goes away with it.
    timer_ = new QTimer(listener);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this, listener] {
        // A listener awaiting deletion may still have a running timer; the comparison keeps it
        // from ending a newer attempt.
        if (listener_ == listener) {
            end(std::make_exception_ptr(RecorderError(QStringLiteral("Время входа истекло."))));
        }
    });
    timer_->start(timeout_);

    // The values follow "#", a part of the address that browsers do not send to the server; the
    // page itself has to read them.
    const QUrl page(origin_ + QStringLiteral("/recorder.html#port=%1&challenge=%2&state=%3")
                                  .arg(listener->serverPort())
                                  .arg(challenge, attempt.state));
    if (!open(page)) {
        end(std::make_exception_ptr(RecorderError(QStringLiteral("Не удалось открыть браузер."))));
    }
    // The attempt may already be over, for example when the browser did not open. Awaiting `ended`
    // after it was emitted would never return.
    if (!finished_) {
        co_await qCoro(this, &BrowserLogin::ended);
    }
    // `end` receives either a failure or a grant, so without a failure the grant is present.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    Grant grant = *grant_;  // a copy (DESIGN.md, "Coroutine pitfalls")
    co_return grant;
}

void BrowserLogin::cancel() {
    end(std::make_exception_ptr(CancellationError()));
}

void BrowserLogin::accept() {
    while (listener_ && listener_->hasPendingConnections()) {
        QTcpSocket* socket = listener_->nextPendingConnection();
        // Idle connections that hold every slot must not keep the browser's callback out
        // until their head time runs out.
        if (connections_.size() >= maxConnections && !makeRoom()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Connections outlive the listener only until `end` closes them.
        socket->setParent(this);
        // Limits what Qt buffers ahead of `receive`, so a fast sender cannot grow memory past the
        // head limit's control.
        socket->setReadBufferSize(maxRead);
        // A peer that holds a slot without sending its request would keep the browser's
        // callback out for the whole attempt.
        auto* headTimer = new QTimer(socket);
        headTimer->setSingleShot(true);
        connect(headTimer, &QTimer::timeout, this, [this, socket] { close(socket); });
        headTimer->start(headTimeout_);
        connections_.insert(socket, Connection{QByteArray(), headTimer, ++accepted_, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { receive(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (connections_.contains(socket) && socket->bytesToWrite() == 0) {
                close(socket);
            }
        });
    }
}

// The hash has no order of its own, so the acceptance number decides. With 3 answering and 5 and 7
// waiting, 5 is closed.
bool BrowserLogin::makeRoom() {
    QTcpSocket* oldest = nullptr;
    quint64 oldestOrder = 0;
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
        if (!it->answering && (!oldest || it->order < oldestOrder)) {
            oldest = it.key();
            oldestOrder = it->order;
        }
    }
    if (!oldest) {
        return false;
    }
    close(oldest);
    return true;
}

void BrowserLogin::receive(QTcpSocket* socket) {
    auto found = connections_.find(socket);
    if (found == connections_.end()) {
        return;
    }
    QByteArray& buffer = found->buffer;
    // Reads until nothing is left. Three full reads give 12288 bytes and pass; a fourth gives
    // 16384, over the 16383 limit. `close` removes the entry that `buffer` refers to, hence the
    // immediate return.
    while (socket->bytesAvailable() > 0) {
        buffer += socket->read(maxRead);
        if (buffer.size() > maxHead) {
            close(socket);
            return;
        }
    }
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    // An unfinished head waits for more data under the head timer, unless the peer has gone and no
    // more can come.
    if (headEnd < 0) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            close(socket);
        }
        return;
    }
    // A wrong request costs only its own connection; the attempt goes on waiting for the real
    // callback.
    const std::optional<QString> code = callbackCode(buffer);
    if (!code) {
        close(socket);
        return;
    }
    reply(socket, Grant{*code, attempt_->verifier});
}

std::optional<QString> BrowserLogin::callbackCode(const QByteArray& head) const {
    // Anchored at the very end: "$" would also match before a final line feed.
    static const QRegularExpression codeForm(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
    const QString text = QString::fromUtf8(head);
    const QString firstLine = text.left(text.indexOf(QStringLiteral("\r\n")));
    const QStringList pieces = firstLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!attempt_ || pieces.size() != 3 || pieces[0] != QLatin1String("GET")) {
        return std::nullopt;
    }
    const QUrl target(pieces[1], QUrl::StrictMode);
    // Only a bare path is accepted, such as "/callback?code=...&state=..."; a target naming a
    // scheme or host is refused.
    if (!target.isValid() || !target.host().isEmpty() || !target.scheme().isEmpty() ||
        target.path(QUrl::FullyDecoded) != QLatin1String("/callback") || !target.hasQuery()) {
        return std::nullopt;
    }
    const QUrlQuery query(target);
    if (!query.hasQueryItem(QStringLiteral("state")) ||
        query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != attempt_->state) {
        return std::nullopt;
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (!query.hasQueryItem(QStringLiteral("code")) || !codeForm.match(code).hasMatch()) {
        return std::nullopt;
    }
    return code;
}

void BrowserLogin::reply(QTcpSocket* socket, const Grant& grant) {
    Connection& connection = connections_[socket];
    // From here `makeRoom` passes this connection over, and the stopped head timer can no longer
    // cut the reply short.
    connection.answering = true;
    if (QTimer* headTimer = connection.headTimer) {
        headTimer->stop();
    }
    // The request is answered; nothing more is read from this connection.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, this, nullptr);
    disconnect(socket, &QTcpSocket::errorOccurred, this, nullptr);

    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: "
        "no-store\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(replyBody.size()) + "\r\n\r\n";
    // Waits until the whole reply has left the buffer, as bytesWritten may report only part of it.
    // A failed write still ends with the grant, since the code has already arrived. Closing
    // gracefully first takes the socket out of `connections_`, so `end` does not abort it.
    auto finish = [this, socket, grant](bool sent) {
        if (connections_.contains(socket) && (!sent || socket->bytesToWrite() == 0)) {
            close(socket, sent);
            end(nullptr, grant);
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, [finish] { finish(true); });
    connect(socket, &QTcpSocket::errorOccurred, this, [finish] { finish(false); });
    socket->write(head + replyBody);
}

void BrowserLogin::close(QTcpSocket* socket, bool graceful) {
    // The entry is removed first, so signals raised by closing find nothing to act on and a second
    // close does nothing.
    if (connections_.remove(socket) == 0) {
        return;
    }
    socket->disconnect(this);
    if (graceful) {
        // Let the reply reach the browser before the connection goes.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    // Deleted later, because this can run inside one of the socket's own signals.
    socket->deleteLater();
}

void BrowserLogin::end(std::exception_ptr failure, std::optional<Grant> grant) {
    if (listener_) {
        listener_->close();
        // Deletion is deferred because the timeout that leads here comes from the listener's own
        // child timer.
        listener_->deleteLater();
        listener_ = nullptr;
    }
    // The keys are copied because `close` removes entries during the loop.
    const QList<QTcpSocket*> open = connections_.keys();
    for (QTcpSocket* socket : open) {
        close(socket);
    }
    // Only the first outcome of an attempt counts; later calls just clean up.
    if (finished_) {
        return;
    }
    finished_ = true;
    attempt_.reset();
    failure_ = failure;
    grant_ = grant;
    // Emitted last, since `authorize` reads the stored outcome once woken.
    emit ended();
}
