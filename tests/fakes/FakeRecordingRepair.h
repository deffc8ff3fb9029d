#pragma once

#include <QFileInfo>
#include <QStringList>

#include "platform/RecordingRepair.h"
#include "platform/base/PlatformError.h"

// Counts a file as holding media when it is not empty; a rewrite appends a mark, or fails when
// told to. Every call is kept.
class FakeRecordingRepair : public RecordingRepair {
public:
    bool holdsMedia(const QString& path) override { return QFileInfo(path).size() > 0; }

    QCoro::Task<void> repair(QString path) override {
        repaired << path;
        if (failRepair) {
            throw PlatformError(QStringLiteral("file"), 5, QStringLiteral("rewrite failed"));
        }
        QFile file(path);
        if (file.open(QIODevice::Append)) {
            file.write(rewriteMark);
        }
        co_return;
    }

    void removeLeftovers(const QString& folder) override { swept << folder; }

    static inline const QByteArray rewriteMark = "<rewritten>";
    bool failRepair = false;
    QStringList repaired;
    QStringList swept;
};
