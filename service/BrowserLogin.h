#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// Signs the user in through the default browser: a one-shot listener on 127.0.0.1 receives the
// one-time code that the service's sign-in page sends back, bound to this attempt by a state
// value and to this client by a proof key (PKCE, S256).
class BrowserLogin : public QObject {
    Q_OBJECT

public:
    struct Grant {
        QString code;
        QString verifier;
    };
    using Opener = std::function<bool(const QUrl&)>;

    explicit BrowserLogin(QString origin, QObject* parent = nullptr);

    // Opens the sign-in page with `open` and waits for the browser's callback.
    QCoro::Task<Grant> authorize(Opener open);
    // Ends the attempt in progress with a CancellationError.
    void cancel();

    // 32 secure random bytes in base64url without padding (43 characters).
    static QString nonce();
    static QString challengeOf(const QString& verifier);

    quint16 port() const;
    int openConnections() const { return int(connections_.size()); }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    // How long an accepted connection may take to deliver its whole request head.
    void setHeadTimeout(std::chrono::milliseconds timeout) { headTimeout_ = timeout; }

    static constexpr int maxConnections = 8;
    static constexpr qint64 maxRead = 4096;
    static constexpr qint64 maxHead = 16383;

signals:
    void ended();

private:
    struct Attempt {
        QString state;
        QString verifier;
    };
    struct Connection {
        QByteArray buffer;
        QPointer<QTimer> headTimer;
        // The order of acceptance, and whether its request is being answered.
        quint64 order = 0;
        bool answering = false;
    };

    void accept();
    // Frees a slot for a new connection: the oldest one still waiting for its request head
    // gives way. False when every slot is answering.
    bool makeRoom();
    void receive(QTcpSocket* socket);
    // The code of a valid callback request for this attempt, nothing for anything else.
    std::optional<QString> callbackCode(const QByteArray& head) const;
    void reply(QTcpSocket* socket, const Grant& grant);
    void close(QTcpSocket* socket, bool graceful = false);
    void end(std::exception_ptr failure, std::optional<Grant> grant = std::nullopt);

    QString origin_;
    std::chrono::milliseconds timeout_ = std::chrono::seconds(300);
    std::chrono::milliseconds headTimeout_ = std::chrono::seconds(10);
    QPointer<QTcpServer> listener_;
    QPointer<QTimer> timer_;
    std::optional<Attempt> attempt_;
    QHash<QTcpSocket*, Connection> connections_;
    quint64 accepted_ = 0;
    bool finished_ = true;
    std::exception_ptr failure_;
    std::optional<Grant> grant_;
};
