#include "core/UploadQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "platform/PlatformError.h"

namespace {

[[noreturn]] void fileFailure(const QFileDevice& file) {
    throw PlatformError(QStringLiteral("file"), file.error(), file.errorString());
}

// A name with a folder part, or one naming a folder, could reach outside the recordings folder.
bool isPlainName(const QString& filename) {
    return QFileInfo(filename).fileName() == filename && filename != QLatin1String(".") &&
           filename != QLatin1String("..") && !filename.isEmpty();
}

}  // namespace

UploadQueue::UploadQueue(QString recordingsFolder)
    : recordingsFolder_(std::move(recordingsFolder)) {}

QString UploadQueue::queueFolder() const {
    return recordingsFolder_ + QStringLiteral("/.uploads");
}

QString UploadQueue::queueFile(const Entry& entry) const {
    return queueFolder() + QLatin1Char('/') + entry.idText() + QStringLiteral(".json");
}

QString UploadQueue::recordingFile(const Entry& entry) const {
    return recordingsFolder_ + QLatin1Char('/') + entry.filename;
}

QString UploadQueue::recordingFileName(const QDateTime& start, const QUuid& id) {
    const QString stamp =
        start.toUTC().toString(Qt::ISODate).replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("Vornic_%1_%2.mp4")
        .arg(stamp, id.toString(QUuid::WithoutBraces).toUpper().left(8));
}

void UploadQueue::create() const {
    if (!QDir().mkpath(queueFolder())) {
        throw PlatformError(QStringLiteral("file"), 1,
                            QStringLiteral("Не удалось создать папку «%1».").arg(queueFolder()));
    }
}

void UploadQueue::add(const Entry& entry) const {
    QSaveFile file(queueFile(entry));
    if (!file.open(QIODevice::WriteOnly)) {
        fileFailure(file);
    }
    if (file.write(entry.encoded()) < 0 || !file.commit()) {
        fileFailure(file);
    }
}

void UploadQueue::remove(const Entry& entry) const {
    QFile file(queueFile(entry));
    if (!file.remove()) {
        fileFailure(file);
    }
}

QList<Entry> UploadQueue::entries(const QString& owner) const {
    const QFileInfo folder(queueFolder());
    if (!folder.exists()) {
        return {};
    }
    QDir dir(queueFolder());
    if (!dir.isReadable() || !folder.isDir()) {
        throw PlatformError(QStringLiteral("file"), 1,
                            QStringLiteral("Не удалось прочитать папку «%1».").arg(queueFolder()));
    }
    // Hidden items count too; the order is the folder's own.
    const QFileInfoList items = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<Entry> found;
    for (const QFileInfo& item : items) {
        if (item.suffix() != QLatin1String("json")) {
            continue;
        }
        QFile file(item.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            fileFailure(file);
        }
        const Entry entry = Entry::decoded(file.readAll(), item.fileName());
        if (entry.owner == owner && isPlainName(entry.filename)) {
            found.append(entry);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Entry& a, const Entry& b) { return a.date < b.date; });
    return found;
}
