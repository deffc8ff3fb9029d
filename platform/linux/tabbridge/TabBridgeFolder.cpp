#include "platform/linux/tabbridge/TabBridgeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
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

QString socketPath(const QString& folder, qint64 browserProcessID) {
    return folder + QStringLiteral("/browser-%1.sock").arg(browserProcessID);
}

}  // namespace TabBridgeFolder
