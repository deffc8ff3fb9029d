#pragma once

#include <QList>
#include <QString>

#include "service/Entry.h"

// The recordings folder and its hidden ".uploads" folder of queue files, one per recording
// that still has to be uploaded. MP4 files are never deleted here.
class UploadQueue {
public:
    explicit UploadQueue(QString recordingsFolder);

    const QString& recordingsFolder() const { return recordingsFolder_; }
    QString queueFolder() const;
    QString queueFile(const Entry& entry) const;
    QString recordingFile(const Entry& entry) const;

    // "Vornic_<UTC start, ':' as '-'>_<first 8 of the id>.mp4"
    static QString recordingFileName(const QDateTime& start, const QUuid& id);

    // Creates the recordings folder and the queue folder; throws PlatformError.
    void create() const;
    // Writes the entry's queue file atomically, replacing one of the same name.
    void add(const Entry& entry) const;
    void remove(const Entry& entry) const;

    // The queue of `owner`, oldest first. The first unreadable queue file fails the listing.
    QList<Entry> entries(const QString& owner) const;

private:
    QString recordingsFolder_;
};
