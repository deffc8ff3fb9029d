#include "core/UploadQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>

#include "platform/PlatformError.h"
#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"

namespace {

// errno is read at the call, right after the failing operation.
[[noreturn]] void fileFailure(const QFileDevice& file, int errorNumber = errno) {
    throw fileError(file, errorNumber);
}

// A name with a folder part, or one naming a folder, could reach outside the recordings folder.
const QString markerSuffix = QStringLiteral(".recording");
const QString orphanSuffix = QStringLiteral(".orphaned");
// Queue files are a few hundred bytes; anything far larger is not one.
constexpr qint64 queueFileLimit = 64 * 1024;

void removeFile(const QString& path) {
    QFile file(path);
    if (!file.remove()) {
        fileFailure(file);
    }
}

void rename(const QString& from, const QString& to) {
    QFile file(from);
    if (!file.rename(to)) {
        fileFailure(file);
    }
}

// Written atomically: a reader never sees half an entry.
void writeEntry(const QString& path, const Entry& entry) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fileFailure(file);
    }
    if (file.write(entry.encoded()) < 0 || !file.commit()) {
        fileFailure(file);
    }
}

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

QString UploadQueue::recordingMarker(const Entry& entry) const {
    return queueFile(entry) + markerSuffix;
}

QString UploadQueue::recordingFileName(const QDateTime& start, const QUuid& id) {
    const QString stamp =
        start.toUTC().toString(Qt::ISODate).replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("Vornic_%1_%2.mp4").arg(stamp, uuidText(id).left(8));
}

void UploadQueue::create() const {
    if (!QDir().mkpath(queueFolder())) {
        throw PlatformError(QStringLiteral("file"), 1,
                            QStringLiteral("Не удалось создать папку «%1».").arg(queueFolder()));
    }
}

void UploadQueue::add(const Entry& entry) const {
    writeEntry(queueFile(entry), entry);
}

void UploadQueue::remove(const Entry& entry) const {
    removeFile(queueFile(entry));
}

void UploadQueue::remove(const QueuedEntry& queued) const {
    removeFile(queued.queueFile);
}

QString UploadQueue::setAside(const QueuedEntry& queued) const {
    const QString aside = queued.queueFile + orphanSuffix;
    rename(queued.queueFile, aside);
    return aside;
}

QList<Entry> UploadQueue::entries(const QString& owner) const {
    QList<Entry> found;
    for (const QueuedEntry& queued : listing(owner)) {
        found.append(queued.entry);
    }
    return found;
}

QList<QueuedEntry> UploadQueue::listing(const QString& owner) const {
    QList<QueuedEntry> found;
    for (const QueuedEntry& queued : read(QStringLiteral(".json"), false)) {
        if (queued.entry.owner == owner) {
            found.append(queued);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const QueuedEntry& a, const QueuedEntry& b) {
        return a.entry.date < b.entry.date;
    });
    return found;
}

QList<QueuedEntry> UploadQueue::read(const QString& suffix, bool skipUnreadable) const {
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
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<QueuedEntry> found;
    for (const QString& name : names) {
        if (!name.endsWith(suffix) || name.size() == suffix.size()) {
            continue;
        }
        const QString path = dir.filePath(name);
        try {
            const std::optional<QByteArray> bytes = readRegularFile(path, queueFileLimit);
            if (!bytes) {
                continue;
            }
            const Entry entry = Entry::decoded(*bytes, name);
            if (isPlainName(entry.filename)) {
                found.append(QueuedEntry{entry, path});
            }
        } catch (const PlatformError&) {
            if (!skipUnreadable) {
                throw;
            }
        }
    }
    return found;
}

void UploadQueue::markRecording(const Entry& entry) const {
    writeEntry(recordingMarker(entry), entry);
}

void UploadQueue::commitRecording(const Entry& entry) const {
    const QString marker = recordingMarker(entry);
    if (QFile::exists(marker)) {
        QFile::remove(queueFile(entry));
        rename(marker, queueFile(entry));
        return;
    }
    add(entry);
}

void UploadQueue::dropMarker(const Entry& entry) const {
    QFile::remove(recordingMarker(entry));
}

void UploadQueue::discardRecording(const Entry& entry) const {
    QFile::remove(recordingFile(entry));
    dropMarker(entry);
}

QList<QueuedEntry> UploadQueue::interrupted() const {
    return read(QStringLiteral(".json") + markerSuffix, true);
}

void UploadQueue::queueInterrupted(const QueuedEntry& marker) const {
    rename(marker.queueFile, queueFile(marker.entry));
}
