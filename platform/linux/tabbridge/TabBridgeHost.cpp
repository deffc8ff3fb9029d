/*
 * Relays framed JSON messages between the browser's pipes and several socket clients in one poll
 * loop. A client's request is noted in asking_ under its id and passed to the browser; the answer
 * with the same id takes that note out and goes to the client's queue, which is flushed as far as
 * the socket allows. Handlers mark a failed client as gone, and dropStale later erases it. listen
 * must have succeeded before run is called.
 */
#include "platform/linux/tabbridge/TabBridgeHost.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/tabbridge/StreamWrite.h"

namespace {

// The browser accepts at most 1 MiB from a host; it may send up to 4 GiB, far more than any
// list of tabs.
constexpr quint32 largestRequest = 1024 * 1024;
constexpr quint32 largestAnswer = 64 * 1024 * 1024;

// Gives an empty string when the message is not a JSON object or its id is missing or not a
// string.
QString messageID(const QByteArray& message) {
    return QJsonDocument::fromJson(message).object().value(QStringLiteral("id")).toString();
}

// 0 stands for "no such file", which the destructor takes as nothing to remove.
quint64 inodeOf(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Reads what is there into `decoder`; false at the end of the stream or on an error.
bool readInto(int fd, FrameDecoder& decoder) {
    // One read per wakeup, as a second could block. Whatever exceeds the chunk makes the next poll
    // return at once.
    char chunk[65536];
    ssize_t got = -1;
    do {
        got = ::read(fd, chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;
    }
    decoder.append(chunk, got);
    return true;
}

}  // namespace

TabBridgeHost::TabBridgeHost(int browserIn, int browserOut, QString socketPath, Limits limits)
    : browserIn_(browserIn),
      browserOut_(browserOut),
      socketPath_(std::move(socketPath)),
      limits_(limits),
      browserDecoder_(largestAnswer) {}

TabBridgeHost::~TabBridgeHost() {
    const QByteArray path = QFile::encodeName(socketPath_);
    // The inode tells our socket from one that a later host has bound at the same path.
    if (listener_ && socketInode_ != 0 && inodeOf(path) == socketInode_) {
        ::unlink(path.constData());
    }
}

// A socket left under this name by a host that ended without removing it is replaced.
bool TabBridgeHost::listen() {
    const QByteArray path = QFile::encodeName(socketPath_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    listener_ = std::make_unique<OwnedFd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::unlink(path.constData());
    if (listener_->get() < 0 ||
        ::bind(listener_->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0 ||
        ::chmod(path.constData(), 0600) != 0 || ::listen(listener_->get(), 8) != 0) {
        return false;
    }
    // Taken after bind, which creates the file. If listen fails earlier this stays 0, and the
    // destructor leaves the path alone.
    socketInode_ = inodeOf(path);
    return true;
}

void TabBridgeHost::run(int stop) {
    for (;;) {
        std::vector<pollfd> watched{
            {browserIn_, POLLIN, 0}, {listener_->get(), POLLIN, 0}, {stop, POLLIN, 0}};
        for (const Client& client : clients_) {
            // POLLOUT is asked for just while something is queued: an idle socket is nearly always
            // writable, and poll would return without pause.
            const short events = client.unsent.isEmpty() ? POLLIN : POLLIN | POLLOUT;
            watched.push_back({client.socket->get(), events, 0});
        }
        if (::poll(watched.data(), watched.size(), pollTimeout()) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // poll skips a negative descriptor and leaves its revents at 0, so a stop of -1 never ends
        // the loop.
        if (watched[2].revents != 0 || (watched[0].revents != 0 && !fromBrowser())) {
            return;
        }
        for (size_t i = 3; i < watched.size(); ++i) {
            // Clients start at index 3 of watched. This pairing holds because nothing is added to
            // or erased from clients_ between the poll and the end of this loop; deliver, called
            // from fromBrowser, merely marks clients.
            Client& client = clients_[i - 3];
            if (watched[i].revents & POLLOUT) {
                flush(client);
            }
            if (watched[i].revents & ~POLLOUT) {
                fromClient(client);
            }
        }
        // Before accept, so that clients that are gone free their places under the limit and their
        // notes in asking_ are removed before a new connection can get the same descriptor number.
        dropStale();
        if (watched[1].revents & POLLIN) {
            accept();
        }
    }
}

// One over the limit is let in only to be closed: it learns at once that nobody answers here.
void TabBridgeHost::accept() {
    auto socket =
        std::make_unique<OwnedFd>(::accept4(listener_->get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (socket->get() >= 0 && sameUser(socket->get()) && clients_.size() < limits_.clients) {
        clients_.push_back(Client{std::move(socket), FrameDecoder(largestRequest), {}, {}, false});
    }
}

bool TabBridgeHost::fromBrowser() {
    if (!readInto(browserIn_, browserDecoder_)) {
        return false;
    }
    while (const std::optional<QByteArray> message = browserDecoder_.next()) {
        // take also removes the note, so a second answer with the same id goes nowhere. An unknown
        // id gives 0 and is dropped.
        const int client = asking_.take(messageID(*message));
        if (client > 0) {
            deliver(client, FrameDecoder::frame(*message));
        }
    }
    // Checked last, so complete messages ahead of the broken one are still delivered.
    return !browserDecoder_.broken();
}

void TabBridgeHost::fromClient(Client& client) {
    // The flush just before may have marked it. End of input counts as gone too, so a client must
    // keep its sending side open until its answers have arrived.
    if (client.gone || !readInto(client.socket->get(), client.decoder)) {
        client.gone = true;
        return;
    }
    while (const std::optional<QByteArray> message = client.decoder.next()) {
        const QString id = messageID(*message);
        // Without an id the answer could not be led back, so the request is dropped. If two
        // clients use the same id at once, the later one replaces the earlier in asking_.
        if (!id.isEmpty()) {
            asking_.insert(id, client.socket->get());
            writeAll(browserOut_, FrameDecoder::frame(*message));
        }
    }
    client.gone = client.decoder.broken();
    if (!client.decoder.pending()) {
        client.begun.reset();
    } else if (!client.begun) {
        // Set once and not moved by further bytes: with 5 s allowed, a request begun at 0 s and
        // still unfinished runs out at 5 s, even if a piece arrived at 4 s.
        client.begun = Clock::now();
    }
}

// Never waits for a client: what it does not take now waits in its queue, up to the limit.
void TabBridgeHost::deliver(int socket, const QByteArray& framed) {
    for (Client& client : clients_) {
        if (client.socket->get() == socket && !client.gone) {
            client.unsent.append(framed);
            flush(client);
            // Measured after the flush, so what the socket took does not count: with a 4 MiB
            // limit, a 5 MiB answer of which 2 MiB went out leaves 3 MiB and the client stays.
            client.gone = client.gone || client.unsent.size() > limits_.queued;
            return;
        }
    }
}

void TabBridgeHost::flush(Client& client) {
    const qsizetype sent = writeAvailable(client.socket->get(), client.unsent);
    if (sent < 0) {
        client.gone = true;
    } else {
        client.unsent.remove(0, sent);
    }
}

// Until the earliest unfinished request runs out of time, or for ever.
int TabBridgeHost::pollTimeout() const {
    std::optional<Clock::time_point> earliest;
    for (const Client& client : clients_) {
        if (client.begun && (!earliest || *client.begun < *earliest)) {
            earliest = client.begun;
        }
    }
    if (!earliest) {
        return -1;
    }
    // Rounded up: 0.4 ms left waits 1 ms, where rounding down would give 0 and spin until the
    // deadline. A deadline already past gives 0, as a negative timeout would wait for ever.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*earliest + limits_.partial - Clock::now());
    return int(std::max<qint64>(left.count(), 0));
}

void TabBridgeHost::dropStale() {
    const Clock::time_point now = Clock::now();
    for (Client& client : clients_) {
        client.gone = client.gone || (client.begun && now - *client.begun >= limits_.partial);
    }
    QList<int> gone;
    for (const Client& client : clients_) {
        if (client.gone) {
            gone.append(client.socket->get());
        }
    }
    // Must precede the erase, which destroys the sockets these numbers come from. A note left
    // behind could send an old answer to a new client whose socket reuses the number.
    asking_.removeIf([&gone](const auto& asked) { return gone.contains(asked.value()); });
    std::erase_if(clients_, [](const Client& client) { return client.gone; });
}
