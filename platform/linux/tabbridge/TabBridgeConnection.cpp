/*
 * Connects to a Unix socket and keeps the connection if the process at the other end belongs to
 * this user and is a direct child of the given browser process. The connection comes first, since
 * the peer's credentials are read from the connected socket; its parent is then looked up in
 * /proc.
 */
#include "platform/linux/tabbridge/TabBridgeConnection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cstring>
#include <optional>

namespace {

std::optional<qint64> parentProcess(pid_t process) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    // After the last parenthesis "12 (a) b) S 7 9" leaves "S 7 9", so field 1 is the parent, 7. A
    // missing field is empty and fails the conversion.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    bool ok = false;
    const qint64 parent = fields.value(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(parent) : std::nullopt;
}

bool trustedPeer(int fd, qint64 browserProcessID) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return false;
    }
    // An unreadable parent is nullopt, which equals no number, so that peer is refused.
    return peer.uid == ::getuid() && parentProcess(peer.pid) == browserProcessID;
}

bool connectTo(int fd, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, which keeps a zero byte after the name.
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::unique_ptr<OwnedFd> connectToTabBridge(const QString& socketPath, qint64 browserProcessID) {
    auto socket = std::make_unique<OwnedFd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket->get() < 0 || !connectTo(socket->get(), socketPath) ||
        !trustedPeer(socket->get(), browserProcessID)) {
        return nullptr;
    }
    return socket;
}
