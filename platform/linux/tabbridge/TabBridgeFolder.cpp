#include "platform/linux/tabbridge/TabBridgeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>

namespace TabBridgeFolder {

QString path() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return runtime + QStringLiteral("/vornic-dededada");
    }
    return QStringLiteral("/tmp/vornic-%1").arg(::getuid());
}

bool prepare(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // Another user could have made it first in a shared /tmp: never use one that is not ours.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

QString socketPath(const QString& folder, qint64 browserProcessID, qint64 hostProcessID) {
    return folder + QStringLiteral("/browser-%1-%2.sock").arg(browserProcessID).arg(hostProcessID);
}

// "browser-<pid>.sock" is the one socket of a host of an earlier version, which stays running
// after an update until its browser lets go of it.
QStringList hostSockets(const QString& folder, qint64 browserProcessID) {
    const QRegularExpression name(
        QStringLiteral("^browser-%1(-[0-9]+)?\\.sock$").arg(browserProcessID));
    QStringList sockets;
    for (const QString& entry : QDir(folder).entryList(QDir::System, QDir::Name)) {
        if (name.match(entry).hasMatch()) {
            sockets.append(folder + '/' + entry);
        }
    }
    return sockets;
}

}  // namespace TabBridgeFolder
