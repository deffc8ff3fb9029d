#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

// Queue files that are not entries, as a damaged disk, a crashed editor or somebody on the
// same account leaves them. Each is written under its own name into a queue folder.
struct DamagedQueueFile {
    enum Kind { plain, link, danglingLink };

    const char* name;
    // The file's bytes; for a link, those of the file it points to, outside the queue.
    QByteArray bytes;
    Kind kind = plain;

    QString fileName() const { return QString::fromLatin1(name) + QStringLiteral(".json"); }

    // Writes the case into `queueFolder`; a link's target goes into `outside`.
    bool write(const QString& queueFolder, const QString& outside) const {
        const QString path = queueFolder + u'/' + fileName();
        if (kind == plain) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        }
        const QString target = outside + u'/' + fileName();
        if (kind == link) {
            QFile file(target);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                return false;
            }
        }
        return QFile::link(target, path);
    }

    // An entry that would be read if it were a plain, small file in the queue.
    static QByteArray validEntry(const QString& owner, const QString& filename) {
        return R"({"id":"1A2B3C4D-0000-4000-8000-00000000ABCD","owner":")" + owner.toUtf8() +
               R"(","date":7.6e8,"filename":")" + filename.toUtf8() + R"("})";
    }

    static QList<DamagedQueueFile> all(const QString& owner) {
        const QByteArray entry = validEntry(owner, QStringLiteral("thesis.mp4"));
        return {
            {"Empty", ""},
            {"NotJson", "not json"},
            {"Truncated", entry.left(entry.size() / 2)},
            {"ArrayNotObject", "[1,2]"},
            {"EmptyObject", "{}"},
            {"IdNotUuid", R"({"id":"X","owner":"o","date":1,"filename":"f.mp4"})"},
            {"DateAsText",
             R"({"id":"1A2B3C4D-0000-4000-8000-000000000000","owner":"o","date":"1","filename":"f.mp4"})"},
            {"NoDate",
             R"({"id":"1A2B3C4D-0000-4000-8000-000000000000","owner":"o","filename":"f.mp4"})"},
            {"OwnerAsNumber",
             R"({"id":"1A2B3C4D-0000-4000-8000-000000000000","owner":5,"date":1,"filename":"f.mp4"})"},
            {"NameOutsideTheFolder", validEntry(owner, QStringLiteral("../thesis.docx"))},
            {"Huge", entry + QByteArray(200 * 1024, ' ')},
            {"LinkToAnEntry", entry, link},
            {"DanglingLink", {}, danglingLink},
        };
    }
};
