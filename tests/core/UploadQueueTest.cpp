/*
 * Checks the queue of recordings that wait for their upload, kept as one JSON file per entry in a
 * .uploads folder. An entry comes in directly through add(), or through markRecording(), whose
 * marker the listing passes over until commitRecording() or queueInterrupted() makes a queue file
 * of it. Listings are per owner and sorted by date, while interrupted() covers every owner. Files
 * that cannot be read as entries are renamed, not deleted, so that they leave the listing but stay
 * on disk. QueueFixture gives each test its own temporary folder.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include "core/UploadQueue.h"
#include "platform/base/PlatformError.h"
#include "support/DamagedQueueFiles.h"

namespace {

const QString owner = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

struct QueueFixture {
    QTemporaryDir dir;
    // Has to stay below dir: members are built in the order of their declaration, and this one
    // takes its path from dir. The folder itself does not exist until create() is called.
    UploadQueue queue{dir.filePath("Vornic Dededada")};

    // Only builds the entry; nothing is written until the test passes it to the queue. Each call
    // makes a new id, so two entries with the same owner and date still differ. An empty filename
    // stands for the usual generated one.
    Entry entry(const QString& who, qint64 secondsAfter2025, const QString& filename = {}) {
        const QUuid id = QUuid::createUuid();
        const QDateTime date =
            QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(secondsAfter2025);
        return Entry{id, who, date,
                     filename.isEmpty() ? UploadQueue::recordingFileName(date, id) : filename};
    }

    void writeRaw(const QString& name, const QByteArray& bytes) {
        // Called on every write, so a test that uses only this helper needs no create() of its
        // own.
        queue.create();
        QFile file(queue.queueFolder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

}  // namespace

TEST(UploadQueue, RecordingFileNameCarriesUtcStartAndIdPrefix) {
    // Local time three hours ahead of UTC: 12:05:07 becomes 09-05-07Z in the name, with hyphens in
    // place of colons. The id adds its first eight digits in upper case.
    const QDateTime start(QDate(2025, 3, 14), QTime(12, 5, 7), QTimeZone(3 * 3600));
    const QUuid id("{1a2b3c4d-0000-4000-8000-000000000000}");
    EXPECT_EQ(UploadQueue::recordingFileName(start, id),
              "Vornic_2025-03-14T09-05-07Z_1A2B3C4D.mp4");
}

TEST(UploadQueue, EntryRoundTripsThroughItsQueueFile) {
    QueueFixture fixture;
    fixture.queue.create();
    Entry entry = fixture.entry(owner, 1234);
    // A quarter of a second shows that the date keeps its fraction on the way through the file.
    entry.date = entry.date.addMSecs(250);
    fixture.queue.add(entry);

    QFile file(fixture.queue.queueFile(entry));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    // QJsonObject gives its keys in alphabetical order, so the comparison does not depend on how
    // they were written.
    EXPECT_EQ(stored.keys(), (QStringList{"date", "filename", "id", "owner"}));
    EXPECT_EQ(stored["id"].toString(), entry.idText());
    EXPECT_EQ(stored["id"].toString(), stored["id"].toString().toUpper());
    // The date is stored as seconds since the start of 2001 in UTC. From there to 2025 are 8766
    // days, or 757'382'400 s; the 1234.25 s of this entry make 757'383'634.25.
    EXPECT_NEAR(stored["date"].toDouble(), 757'383'634.25, 0.001);
    EXPECT_TRUE(fixture.queue.queueFile(entry).endsWith("/.uploads/" + entry.idText() + ".json"));

    EXPECT_EQ(fixture.queue.entries(owner), QList<Entry>{entry});
}

TEST(UploadQueue, MissingOrEmptyFolderIsAnEmptyQueue) {
    QueueFixture fixture;
    EXPECT_TRUE(fixture.queue.entries(owner).isEmpty());
    EXPECT_FALSE(QDir(fixture.queue.recordingsFolder()).exists()) << "listing creates nothing";
    fixture.queue.create();
    EXPECT_TRUE(fixture.queue.entries(owner).isEmpty());
}

TEST(UploadQueue, ListsTheOwnersEntriesOldestFirstAndStableOnTies) {
    QueueFixture fixture;
    fixture.queue.create();
    const Entry newest = fixture.entry(owner, 300);
    const Entry oldest = fixture.entry(owner, 100);
    const Entry foreign = fixture.entry("someone-else", 50);
    const Entry tieA = fixture.entry(owner, 200);
    Entry tieB = fixture.entry(owner, 200);
    // Added neither in the order of their dates nor in its reverse, so a list left in the order of
    // adding would not pass. The foreign entry is the oldest and would come first if owners were
    // mixed.
    for (const Entry& entry : {newest, oldest, foreign, tieA, tieB}) {
        fixture.queue.add(entry);
    }
    const QList<Entry> listed = fixture.queue.entries(owner);
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed[0], oldest);
    EXPECT_EQ(listed[3], newest);
    // Equal dates keep the folder's own order.
    QList<Entry> folderOrder;
    // Folder order depends on the file system, so the expected order of the two ties is read from
    // the folder itself, unsorted.
    for (const QFileInfo& item :
         QDir(fixture.queue.queueFolder()).entryInfoList(QDir::Files, QDir::Unsorted)) {
        const QString id = item.completeBaseName();
        if (id == tieA.idText() || id == tieB.idText()) {
            folderOrder << (id == tieA.idText() ? tieA : tieB);
        }
    }
    EXPECT_EQ((QList<Entry>{listed[1], listed[2]}), folderOrder);
    // Another owner's entry is only left out of the list; its file stays for that owner.
    EXPECT_TRUE(QFile::exists(fixture.queue.queueFile(foreign)));
}

TEST(UploadQueue, NamesWithAFolderPartAreLeftOut) {
    QueueFixture fixture;
    fixture.queue.create();
    // add() takes these names, so it is the listing that has to refuse them. Joined to the
    // recordings folder, such a name could point to a file somewhere else.
    for (const char* name : {"../x.mp4", "sub/x.mp4", "..", "/etc/passwd"}) {
        fixture.queue.add(fixture.entry(owner, 1, name));
    }
    const Entry plain = fixture.entry(owner, 2, "x.mp4");
    fixture.queue.add(plain);
    EXPECT_EQ(fixture.queue.entries(owner), QList<Entry>{plain});
}

TEST(UploadQueue, OnlyExactJsonNamesAreRead) {
    QueueFixture fixture;
    // Differs from a queue file only in case. QDir's name filters ignore case unless told
    // otherwise, so this would slip through a plain "*.json" filter.
    fixture.writeRaw("notes.JSON", "{}");
    fixture.writeRaw("x.json.bak", "{}");
    fixture.writeRaw("readme.txt", "hello");
    EXPECT_TRUE(fixture.queue.entries(owner).isEmpty());
}

class DamagedQueueFileCase : public ::testing::TestWithParam<DamagedQueueFile> {};

// One damaged file must not hold back the queue: it is moved aside under a name the listing
// does not take, as it was (a link stays a link, its target untouched), and the others listed.
TEST_P(DamagedQueueFileCase, IsSetAsideAndTheRestListed) {
    QueueFixture fixture;
    // Holds what the link cases point to, apart from the queue, so that a change to a target can
    // be told from a change to the link.
    QTemporaryDir outside;
    fixture.queue.create();
    const Entry good = fixture.entry(owner, 1);
    fixture.queue.add(good);
    const DamagedQueueFile& bad = GetParam();
    ASSERT_TRUE(bad.write(fixture.queue.queueFolder(), outside.path()));
    const QString path = fixture.queue.queueFolder() + "/" + bad.fileName();

    const QueueListing listed = fixture.queue.listing(owner);
    ASSERT_EQ(listed.entries.size(), 1);
    EXPECT_EQ(listed.entries[0].entry, good);
    EXPECT_EQ(listed.setAside, QStringList{path + ".damaged"});
    const QFileInfo aside(path + ".damaged");
    // Both questions are needed: exists() follows a link and says no when its target is missing,
    // though the link itself is still there.
    EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    if (bad.kind == DamagedQueueFile::plain) {
        QFile kept(aside.filePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bad.bytes);
    } else {
        EXPECT_TRUE(aside.isSymLink());
        EXPECT_EQ(aside.symLinkTarget(), outside.filePath(bad.fileName()));
    }
    // Only the kind link has a target that exists, and it must have outlived the renaming. For the
    // other kinds nothing may have appeared there.
    EXPECT_EQ(QFileInfo::exists(outside.filePath(bad.fileName())),
              bad.kind == DamagedQueueFile::link);

    // A second listing finds nothing more to move, so a damaged file is reported once.
    const QueueListing again = fixture.queue.listing(owner);
    EXPECT_EQ(again.entries.size(), 1);
    EXPECT_TRUE(again.setAside.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedQueueFileCase,
                         ::testing::ValuesIn(DamagedQueueFile::all(owner)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UploadQueue, ADamagedFileNeverReplacesOneSetAsideBefore) {
    QueueFixture fixture;
    // Takes the first name beforehand, so the next damaged file has to find another: -2 for the
    // first clash, then -3, as -2 is taken by then.
    fixture.writeRaw("broken.json.damaged", "first");
    fixture.writeRaw("broken.json", "second");
    EXPECT_EQ(fixture.queue.listing(owner).setAside,
              QStringList{fixture.queue.queueFolder() + "/broken.json.damaged-2"});
    fixture.writeRaw("broken.json", "third");
    EXPECT_EQ(fixture.queue.listing(owner).setAside,
              QStringList{fixture.queue.queueFolder() + "/broken.json.damaged-3"});
    QFile first(fixture.queue.queueFolder() + "/broken.json.damaged");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
}

TEST(UploadQueue, RemovingTouchesOnlyTheQueueFile) {
    QueueFixture fixture;
    fixture.queue.create();
    const Entry entry = fixture.entry(owner, 1);
    QFile recording(fixture.queue.recordingFile(entry));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.write("mp4");
    recording.close();
    fixture.queue.add(entry);
    fixture.queue.remove(entry);
    EXPECT_FALSE(QFile::exists(fixture.queue.queueFile(entry)));
    EXPECT_TRUE(QFile::exists(fixture.queue.recordingFile(entry)));
    // A second removal finds no file and must say so by throwing, not pass in silence.
    EXPECT_THROW(fixture.queue.remove(entry), PlatformError);
}

TEST(UploadQueue, PassesOverWhatIsNotARegularFileWithoutWaitingOnIt) {
    QueueFixture fixture;
    fixture.queue.create();
    const Entry entry = fixture.entry(owner, 1);
    fixture.queue.add(entry);
    // A FIFO would block an ordinary open until a writer came; a folder cannot be read at all.
    const QByteArray fifo = QFile::encodeName(fixture.queue.queueFolder() + "/fifo.json");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    ASSERT_TRUE(QDir(fixture.queue.queueFolder()).mkdir("folder.json"));
    // Getting a result at all is part of the test: nothing opens the FIFO for writing, so a
    // listing that waited on it would hang here.
    EXPECT_EQ(fixture.queue.entries(owner), QList<Entry>{entry});
}

TEST(UploadQueue, KeepsTheFileEachEntryWasReadFrom) {
    QueueFixture fixture;
    const Entry entry = fixture.entry(owner, 1);
    // A valid entry under a name not made from its id, so queueFile(entry) would point to a file
    // that does not exist.
    fixture.writeRaw("lower-case-or-any-name.json", entry.encoded());
    const QList<QueuedEntry> listed = fixture.queue.listing(owner).entries;
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].entry, entry);
    // Takes the listed item, not the bare entry, because only the item knows the file it came
    // from. The empty folder below shows that this file was the one removed.
    fixture.queue.remove(listed[0]);
    EXPECT_TRUE(fixture.queue.listing(owner).entries.isEmpty());
    EXPECT_TRUE(QDir(fixture.queue.queueFolder()).isEmpty());
}

TEST(UploadQueue, AnEntrySetAsideLeavesTheListingButIsKept) {
    QueueFixture fixture;
    fixture.queue.create();
    const Entry entry = fixture.entry(owner, 1);
    fixture.queue.add(entry);
    // Unlike a damaged file, this one can be read; the caller chooses to put it away. Its suffix
    // is .orphaned, and its bytes stay as they were.
    const QString aside = fixture.queue.setAside(fixture.queue.listing(owner).entries.first());
    EXPECT_EQ(aside, fixture.queue.queueFile(entry) + ".orphaned");
    EXPECT_TRUE(fixture.queue.entries(owner).isEmpty());
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), entry.encoded());
}

TEST(UploadQueue, ARecordingInProgressWaitsBesideTheQueueUntilItEnds) {
    QueueFixture fixture;
    fixture.queue.create();
    const Entry finished = fixture.entry(owner, 1);
    const Entry cutOff = fixture.entry("another-owner", 2);
    const Entry failed = fixture.entry(owner, 3);
    // Three recordings start alike, each with a marker and an empty recording file, and then end
    // in three ways: one is finished, one is cut off and one fails.
    for (const Entry& entry : {finished, cutOff, failed}) {
        fixture.queue.markRecording(entry);
        QFile file(fixture.queue.recordingFile(entry));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(fixture.queue.entries(owner).isEmpty()) << "a recording in progress is not queued";
    EXPECT_EQ(fixture.queue.interrupted().size(), 3) << "every owner's markers";

    fixture.queue.commitRecording(finished);
    // Drops the marker and the recording file together, while the commit above keeps the recording
    // and puts its entry in the queue.
    fixture.queue.discardRecording(failed);
    EXPECT_EQ(fixture.queue.entries(owner), QList<Entry>{finished});
    EXPECT_FALSE(QFile::exists(fixture.queue.recordingFile(failed)));
    EXPECT_TRUE(QFile::exists(fixture.queue.recordingFile(finished)));

    // Of the three markers only the cut-off one is left, since commit and discard each used up
    // their own.
    const QList<QueuedEntry> left = fixture.queue.interrupted();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].entry, cutOff);
    // Makes an ordinary queue file of the marker, under the owner it was recorded for, so it shows
    // up in that owner's list.
    fixture.queue.queueInterrupted(left[0]);
    EXPECT_TRUE(fixture.queue.interrupted().isEmpty());
    EXPECT_EQ(fixture.queue.entries("another-owner"), QList<Entry>{cutOff});
    EXPECT_TRUE(QFile::exists(fixture.queue.queueFile(cutOff)));
}

TEST(UploadQueue, AnUnreadableMarkerDoesNotHideTheOthers) {
    QueueFixture fixture;
    fixture.queue.create();
    const Entry entry = fixture.entry(owner, 1);
    fixture.queue.markRecording(entry);
    // Has the name of a marker but no readable entry. interrupted() must pass over it and still
    // return the good one.
    fixture.writeRaw("broken.json.recording", "not json");
    const QList<QueuedEntry> found = fixture.queue.interrupted();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].entry, entry);
}
struct IdCase {
    const char* text;
    bool isId;
};

class QueueFileId : public ::testing::TestWithParam<IdCase> {};

// Only the plain 36-character form names an entry; QUuid alone would also take braces.
TEST_P(QueueFileId, IsTakenOnlyInThePlainForm) {
    // The other three fields are valid in every case, so the id alone decides whether decoding
    // succeeds.
    const QByteArray bytes = R"({"id":")" + QByteArray(GetParam().text) +
                             R"(","owner":"o","date":7.6e8,"filename":"f.mp4"})";
    if (GetParam().isId) {
        const Entry entry = Entry::decoded(bytes, "x.json");
        // Compares parsed ids, so the lower-case spelling passes as well as the upper-case one.
        EXPECT_EQ(entry.id, QUuid::fromString(QString(GetParam().text)));
    } else {
        EXPECT_THROW(Entry::decoded(bytes, "x.json"), PlatformError);
    }
}

// The "\\n" reaches the JSON as an escape and decodes to a line break, which makes the id one
// character too long. The all-zero id has the right form and is refused all the same.
INSTANTIATE_TEST_SUITE_P(Texts, QueueFileId,
                         ::testing::Values(IdCase{"1A2B3C4D-0000-4000-8000-00000000ABCD", true},
                                           IdCase{"1a2b3c4d-0000-4000-8000-00000000abcd", true},
                                           IdCase{"{1A2B3C4D-0000-4000-8000-00000000ABCD}", false},
                                           IdCase{"1A2B3C4D-0000-4000-8000-00000000ABCD\\n", false},
                                           IdCase{" 1A2B3C4D-0000-4000-8000-00000000ABCD", false},
                                           IdCase{"1A2B3C4D00004000800000000000ABCD", false},
                                           IdCase{"1A2B3C4D-0000-4000-8000-00000000ABCG", false},
                                           IdCase{"00000000-0000-0000-0000-000000000000", false}));
