/*
 * Judges a recording by its size alone and refuses each rewrite.
 */
#include "platform/null/NullRecordingRepair.h"

#include <QFileInfo>

#include "platform/base/PlatformError.h"

bool NullRecordingRepair::holdsMedia(const QString& path) {
    // A file that does not exist has size 0 here and so holds nothing.
    return QFileInfo(path).size() > 0;
}

QCoro::Task<void> NullRecordingRepair::repair(QString path) {
    throw PlatformError(QStringLiteral("file"), 0,
                        QStringLiteral("Запись не может быть исправлена."), path);
    // Never reached, but its presence makes this a coroutine, so the error travels in the task
    // instead of out of the call.
    co_return;
}
