#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "service/Entry.h"

// One queue file and the entry read from it. The file's name is kept apart because a file not
// named after its entry's id must still be the one removed once the recording is uploaded.
struct QueuedEntry {
    Entry entry;
    QString queueFile;
};

// The listing of one owner's queue, and the damaged queue files it set aside on the way (their
// new paths).
struct QueueListing {
    QList<QueuedEntry> entries;
    QStringList setAside;
};

// The recordings folder and its hidden ".uploads" folder of queue files, one per recording
// that still has to be uploaded. MP4 files are never deleted here, except an empty one left by
// a recording that never started or never wrote a picture.
//
// While a recording runs, its entry waits beside the queue as "<ID>.json.recording", a name the
// listing does not take; a clean finish renames it into the queue, and one left behind by a
// killed run is picked up at the next start.
class UploadQueue {
public:
    explicit UploadQueue(QString recordingsFolder);

    const QString& recordingsFolder() const { return recordingsFolder_; }
    QString queueFolder() const;
    QString queueFile(const Entry& entry) const;
    QString recordingFile(const Entry& entry) const;
    QString recordingMarker(const Entry& entry) const;

    // "Vornic_<UTC start, ':' as '-'>_<first 8 of the id>.mp4"
    static QString recordingFileName(const QDateTime& start, const QUuid& id);

    // Creates the recordings folder and the queue folder; throws PlatformError.
    void create() const;
    // Writes the entry's queue file atomically, replacing one of the same name.
    void add(const Entry& entry) const;
    void remove(const Entry& entry) const;
    // Removes the queue file an entry was read from.
    void remove(const QueuedEntry& queued) const;
    // Moves a queue file out of the listing as "<name>.orphaned"; nothing is deleted.
    QString setAside(const QueuedEntry& queued) const;

    // The queue of `owner`, oldest first. A damaged queue file (not an entry, too large, a link,
    // naming a file outside the recordings folder) is moved out of the way as "<name>.damaged",
    // never deleted, so that it cannot hold back the recordings beside it; one that cannot be
    // moved is passed over. Anything else that is not a regular file is passed over too. Throws
    // only when the folder cannot be read. Blocking file work: keep it off the window's thread.
    QueueListing listing(const QString& owner) const;
    QList<Entry> entries(const QString& owner) const;

    // The entry of a recording being made, kept until it is finished or abandoned.
    void markRecording(const Entry& entry) const;
    // The finished recording joins the queue.
    void commitRecording(const Entry& entry) const;
    // Forgets the marker of a recording that will not join the queue; its file stays.
    void dropMarker(const Entry& entry) const;
    // Removes a recording that holds nothing, with its marker.
    void discardRecording(const Entry& entry) const;
    // The markers left by recordings that a kill, crash or power cut cut off, any owner's. Only
    // a marker as the application writes it counts: named after its entry's id, and naming an
    // MP4 with the application's own name for that id; any other is passed over and left as it
    // is, because the next start removes or rewrites the file a marker names. Blocking file
    // work, like the listing.
    QList<QueuedEntry> interrupted() const;
    // Whether the file a marker names is a regular file (not a link): only then may it be
    // rewritten or removed. False when there is no such file.
    bool isRegularRecording(const Entry& entry) const;
    // An interrupted recording joins the queue under its own id.
    void queueInterrupted(const QueuedEntry& marker) const;

private:
    enum class Damaged { passedOver, setAside };
    QueueListing read(const QString& suffix, Damaged damaged) const;
    QString setAsideDamaged(const QString& path) const;

    QString recordingsFolder_;
};
