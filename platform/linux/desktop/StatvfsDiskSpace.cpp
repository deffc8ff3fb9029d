/*
 * Tells how many bytes are available on the volume of a folder, even one not created yet.
 */
#include "platform/linux/desktop/StatvfsDiskSpace.h"

#include <sys/statvfs.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The folder itself, or the nearest one above it that exists.
QString existingFolder(const QString& folder) {
    QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    // With only /a present, /a/b/c climbs to /a; the root ends the loop.
    while (!info.exists() && !info.isRoot()) {
        info = QFileInfo(info.absolutePath());
    }
    return info.absoluteFilePath();
}

}  // namespace

std::optional<qint64> StatvfsDiskSpace::available(const QString& folder) {
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(existingFolder(folder)).constData(), &volume) != 0) {
        return std::nullopt;
    }
    // Blocks are counted in f_frsize units; both are widened before multiplying.
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}
