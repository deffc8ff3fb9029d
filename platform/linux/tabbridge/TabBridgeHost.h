#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/OwnedFd.h"
#include "platform/linux/tabbridge/FrameDecoder.h"

// Our native-messaging host: the browser starts it for our extension and talks to it over
// standard input and output. It listens on a socket for the application and relays each request
// to the extension and each answer back to the connection that asked. Any process of the user
// may connect: one that asks and does not read, or sends half a request, must not hold up the
// others or make the host grow.
class TabBridgeHost {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // The application connects once per read of the browser: a few at a time.
        size_t clients = 8;
        // Answers waiting for a client that does not read; the answers of a window's tabs stay
        // far below.
        qsizetype queued = 4 * 1024 * 1024;
        // The time a client may take to finish sending a request it has begun.
        std::chrono::milliseconds partial{5000};
    };

    TabBridgeHost(int browserIn, int browserOut, QString socketPath, Limits limits);
    TabBridgeHost(int browserIn, int browserOut, QString socketPath)
        : TabBridgeHost(browserIn, browserOut, std::move(socketPath), Limits{}) {}
    // Removes its socket, unless another has since been made under the same name.
    ~TabBridgeHost();

    bool listen();
    // Relays until the browser closes our input or `stop` becomes readable (-1: no such fd).
    void run(int stop);

private:
    struct Client {
        std::unique_ptr<OwnedFd> socket;
        FrameDecoder decoder;
        QByteArray unsent;                       // answers the client has not taken yet
        std::optional<Clock::time_point> begun;  // when its unfinished request began
        bool gone = false;
    };

    void accept();
    bool fromBrowser();
    void fromClient(Client& client);
    void deliver(int socket, const QByteArray& framed);
    void flush(Client& client);
    int pollTimeout() const;
    void dropStale();

    int browserIn_;
    int browserOut_;
    QString socketPath_;
    Limits limits_;
    std::unique_ptr<OwnedFd> listener_;
    quint64 socketInode_ = 0;
    FrameDecoder browserDecoder_;
    std::vector<Client> clients_;
    QHash<QString, int> asking_;  // request id to the socket of the client that sent it
};
