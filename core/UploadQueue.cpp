#include "core/UploadQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>

#include "platform/base/PlatformError.h"
#include "platform/base/RegularFile.h"
#include "platform/base/SystemErrorText.h"

namespace {

// errno is read at the call, right after the failing operation.
[[noreturn]] void fileFailure(const QFileDevice& file, int errorNumber = errno) {
    throw fileError(file, errorNumber);
}

// A name with a folder part, or one naming a folder, could reach outside the recordings folder.
const QString markerSuffix = QStringLiteral(".recording");
const QString orphanSuffix = QStringLiteral(".orphaned");
const QString damagedSuffix = QStringLiteral(".damaged");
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

// The name `recordingFileName` gives a recording of this id, at any start.
bool isOwnRecordingName(const Entry& entry) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("Vornic_[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}Z_([0-9A-F]{8})"
                       "\\.mp4")));
    const QRegularExpressionMatch match = pattern.match(entry.filename);
    return match.hasMatch() && match.captured(1) == entry.idText().left(8);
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
    for (const QueuedEntry& queued : listing(owner).entries) {
        found.append(queued.entry);
    }
    return found;
}

QueueListing UploadQueue::listing(const QString& owner) const {
    QueueListing all = read(QStringLiteral(".json"), Damaged::setAside);
    QueueListing found{{}, all.setAside};
    for (const QueuedEntry& queued : all.entries) {
        if (queued.entry.owner == owner) {
            found.entries.append(queued);
        }
    }
    std::stable_sort(
        found.entries.begin(), found.entries.end(),
        [](const QueuedEntry& a, const QueuedEntry& b) { return a.entry.date < b.entry.date; });
    return found;
}

QString UploadQueue::setAsideDamaged(const QString& path) const {
    // QDir renames the item itself, a link included; it never replaces a name already taken
    // (an earlier damaged file) and never copies.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString aside =
            path + damagedSuffix + (attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt));
        if (QDir().rename(path, aside)) {
            return aside;
        }
        const QFileInfo taken(aside);
        if (!taken.exists() && !taken.isSymLink()) {
            return {};
        }
    }
    return {};
}

QueueListing UploadQueue::read(const QString& suffix, Damaged damaged) const {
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
    QueueListing found;
    for (const QString& name : names) {
        if (!name.endsWith(suffix) || name.size() == suffix.size()) {
            continue;
        }
        const QString path = dir.filePath(name);
        try {
            const std::optional<QByteArray> bytes =
                readRegularFile(path, queueFileLimit, Links::refused);
            if (!bytes) {
                continue;
            }
            const Entry entry = Entry::decoded(*bytes, name);
            if (isPlainName(entry.filename)) {
                found.entries.append(QueuedEntry{entry, path});
                continue;
            }
        } catch (const PlatformError&) {
            // Damaged: set aside below, or passed over.
        }
        if (damaged == Damaged::setAside) {
            if (const QString aside = setAsideDamaged(path); !aside.isEmpty()) {
                found.setAside.append(aside);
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
    QList<QueuedEntry> own;
    for (const QueuedEntry& marker :
         read(QStringLiteral(".json") + markerSuffix, Damaged::passedOver).entries) {
        const QString ownName = marker.entry.idText() + QStringLiteral(".json") + markerSuffix;
        if (QFileInfo(marker.queueFile).fileName() == ownName && isOwnRecordingName(marker.entry)) {
            own.append(marker);
        }
    }
    return own;
}

bool UploadQueue::isRegularRecording(const Entry& entry) const {
    const QFileInfo file(recordingFile(entry));
    return !file.isSymLink() && file.isFile();
}

void UploadQueue::queueInterrupted(const QueuedEntry& marker) const {
    rename(marker.queueFile, queueFile(marker.entry));
}
