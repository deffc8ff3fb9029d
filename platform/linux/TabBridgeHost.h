#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "platform/OwnedFd.h"
#include "platform/linux/FrameDecoder.h"

// Our native-messaging host: the browser starts it for our extension and talks to it over
// standard input and output. It listens on a socket for the application and relays each request
// to the extension and each answer back to the connection that asked.
class TabBridgeHost {
public:
    TabBridgeHost(int browserIn, int browserOut, QString socketPath);
    // Removes the socket unless a newer host of the same browser has taken its place.
    ~TabBridgeHost();

    bool listen();
    // Relays until the browser closes our input or `stop` becomes readable (-1: no such fd).
    void run(int stop);

private:
    struct Client {
        std::unique_ptr<OwnedFd> socket;
        FrameDecoder decoder;
    };

    void accept();
    bool fromBrowser();
    bool fromClient(Client& client);
    void drop(size_t index);

    int browserIn_;
    int browserOut_;
    QString socketPath_;
    std::unique_ptr<OwnedFd> listener_;
    quint64 socketInode_ = 0;
    FrameDecoder browserDecoder_;
    std::vector<Client> clients_;
    QHash<QString, int> asking_;  // request id to the socket of the client that sent it
};
