/*
 * Checks what becomes of a recording that did not end normally: cut off by a kill, failed by its
 * writer, never properly started, or overtaken by the end of the session. A cut-off recording is
 * imitated by a marker in the queue folder and a file beside it; restore() then has to turn the
 * pair into an ordinary queue entry, or remove it when the file is empty. Markers that do not fit
 * the application's own naming must leave the files they point at untouched. Outcomes are read
 * from the two folders, from the list of repaired files and from the local service's state.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "core/Dededada.h"
#include "core/Lifecycle.h"
#include "service/API.h"
#include "service/SessionVault.h"
#include "support/Await.h"
#include "support/ModelFixture.h"

// Nothing recorded is lost: a recording cut off by a kill or a full disk reaches the queue, a
// failed start leaves nothing behind, and the end of the desktop session finishes the file.

namespace {

// The account that owns the entries made here. signIn() gives the model the same id, so those
// entries belong to the signed-in user.
const QString defaultUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

struct KeepFixture : ModelFixture {
    KeepFixture() {
        // A pause the client takes through this hook ends at once, so retries do not slow the
        // tests down.
        api->setWait([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    }

    void signIn() {
        service.signIn(*api);
        model->setOwner(defaultUser);
    }

    // What a run killed while recording leaves: the marker and the file as far as it got.
    Entry cutOffRecording(const QByteArray& content) {
        // The folders have to exist before the marker and the file can be written.
        model->queue().create();
        const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
        const QUuid id = QUuid::createUuid();
        const Entry entry{id, defaultUser, date, UploadQueue::recordingFileName(date, id)};
        // Marker first, then the file, as in a real recording: a kill at any point after that
        // leaves a trace for the next start. The file is flushed and closed when it goes out of
        // scope on return.
        model->queue().markRecording(entry);
        QFile file(model->queue().recordingFile(entry));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return entry;
    }

    QStringList folderFiles() {
        // Hidden files are listed too, so a leftover with a dot name can't slip through a check
        // for an empty folder.
        return QDir(model->folder()).entryList(QDir::Files | QDir::Hidden);
    }
    QStringList queueFiles() {
        return QDir(model->queue().queueFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    QJsonArray storedRecordings() {
        QJsonArray stored;
        for (const QJsonValue& recording : service.state()["recordings"].toArray()) {
            // Recordings that were only created or are still being received do not count as
            // stored.
            if (recording.toObject()["status"].toString() == "STORED") {
                stored.append(recording);
            }
        }
        return stored;
    }

    static QString digest(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
};

}  // namespace

TEST(InterruptedRecording, IsQueuedAtTheNextStartRewrittenAndUploadedWhole) {
    KeepFixture fixture;
    const Entry entry = fixture.cutOffRecording(QByteArray(5000, 'f'));
    // Puts a session in place before restore(), so this start can go on to upload. The tests that
    // leave it out stay signed out and end with a queued file.
    fixture.storeSession();
    // The messages are collected as they come, since the upload that follows may replace the one
    // about the interrupted recording before the test looks.
    QStringList messages;
    QObject::connect(fixture.model.get(), &Dededada::messageChanged,
                     [&] { messages << fixture.model->message(); });

    test::await(fixture.model->restore());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.storedRecordings().size() == 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model->uploading(); }, 5000));

    EXPECT_TRUE(messages.contains("Прерванная запись сохранена и поставлена в очередь."));
    // The rewrite has to touch this one file, once, and the sweep has to cover the recordings
    // folder.
    EXPECT_EQ(fixture.repair->repaired, QStringList{fixture.model->queue().recordingFile(entry)});
    EXPECT_EQ(fixture.repair->swept, QStringList{fixture.model->folder()});
    const QString file = fixture.model->queue().recordingFile(entry);
    EXPECT_TRUE(fixture.digest(file).size() == 64);
    // The rewrite must come before the upload. In the other order the service would hold the
    // digest of the file as it was cut off.
    EXPECT_EQ(fixture.storedRecordings()[0].toObject()["sha256"].toString(), fixture.digest(file))
        << "the service holds the rewritten file as it is on disk";
    EXPECT_TRUE(fixture.queueFiles().isEmpty()) << fixture.queueFiles().join(", ").toStdString();
}

// A marker that the application did not write: what it names is never removed, rewritten or
// queued, and the marker stays as it is. A marker of our own beside it is brought back, which
// also tells when the start has dealt with all of them.
struct HostileMarkerCase {
    // What stands at the named path: an ordinary file, a symbolic link to a file elsewhere, or a
    // folder.
    enum Named { regular, linkOutside, folder };
    // How the marker itself is wrong, if it is: ownName is correctly named, otherName is named
    // after a different id, and linkToMarker is a symbolic link to the real marker.
    enum Marker { ownName, otherName, linkToMarker };

    const char* name;
    // The file the marker names; "%own" is the application's name for the marker's id, "%other"
    // that name for another id.
    QString filename;
    QByteArray content = "my thesis";
    Named named = regular;
    Marker marker = ownName;
};

class HostileMarker : public ::testing::TestWithParam<HostileMarkerCase> {};

TEST_P(HostileMarker, LeavesWhatItNamesAlone) {
    const HostileMarkerCase& hostile = GetParam();
    KeepFixture fixture;
    QTemporaryDir outside;
    // The genuine recording, the only one that restore() may bring back.
    const Entry good = fixture.cutOffRecording(QByteArray(2000, 'r'));
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-120);
    const QUuid id = QUuid::createUuid();
    QString filename = hostile.filename;
    // The application's names contain the random id, so they can't be written into the table of
    // cases and are filled in here.
    if (filename == "%own") {
        filename = UploadQueue::recordingFileName(date, id);
    } else if (filename == "%other") {
        filename = UploadQueue::recordingFileName(date, QUuid::createUuid());
    }
    const Entry entry{id, defaultUser, date, filename};
    const UploadQueue& queue = fixture.model->queue();

    // What the marker names, and where its bytes really are.
    const QString named = queue.recordingFile(entry);
    // The path whose content is compared at the end. It differs from the named path only for a
    // link, where the bytes lie outside the recordings folder.
    QString bytesAt = named;
    if (hostile.named == HostileMarkerCase::folder) {
        ASSERT_TRUE(QDir().mkpath(named));
    } else {
        if (hostile.named == HostileMarkerCase::linkOutside) {
            bytesAt = outside.filePath("target.mp4");
            // The link is made before its target exists. Opening bytesAt for writing then creates
            // the target, so the link is not left dangling.
            ASSERT_TRUE(QFile::link(bytesAt, named));
        }
        QFile file(bytesAt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(hostile.content);
    }
    QString marker = queue.recordingMarker(entry);
    if (hostile.marker == HostileMarkerCase::otherName) {
        // The file name carries a fresh id while the content still carries the entry's own, so
        // name and content disagree.
        marker = queue.queueFolder() + "/" + uuidText(QUuid::createUuid()) + ".json.recording";
    }
    QString markerBytesAt = marker;
    if (hostile.marker == HostileMarkerCase::linkToMarker) {
        markerBytesAt = outside.filePath("marker.json");
        ASSERT_TRUE(QFile::link(markerBytesAt, marker));
    }
    // The marker is written by hand, which allows a wrong name or a link. Its content is a
    // correctly encoded entry in every case, so it can't be passed over merely as unreadable.
    QFile markerFile(markerBytesAt);
    ASSERT_TRUE(markerFile.open(QIODevice::WriteOnly));
    markerFile.write(entry.encoded());
    markerFile.close();

    test::await(fixture.model->restore());  // signed out: queued, not uploaded
    // The message appears once the genuine recording is queued. Without this wait the checks below
    // could pass simply because nothing had happened yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fixture.model->message() ==
                   "Прерванная запись сохранена и поставлена в очередь.";
        },
        5000));
    EXPECT_TRUE(QFile::exists(queue.queueFile(good)));

    // Exactly one repair: had the other file been rewritten as well, the list would have two
    // entries.
    EXPECT_EQ(fixture.repair->repaired, QStringList{queue.recordingFile(good)});
    // exists() follows a link to its target, so the second test also accepts the link itself as
    // proof that the marker was left in place.
    EXPECT_TRUE(QFileInfo(marker).exists() || QFileInfo(marker).isSymLink());
    EXPECT_FALSE(QFile::exists(queue.queueFile(entry)));
    if (hostile.named == HostileMarkerCase::folder) {
        EXPECT_TRUE(QFileInfo(named).isDir());
    } else {
        // A link has to stay a link. Replacing it with a regular file would keep the content
        // readable but still alter what the user had there.
        EXPECT_EQ(QFileInfo(named).isSymLink(), hostile.named == HostileMarkerCase::linkOutside);
        QFile file(bytesAt);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << bytesAt.toStdString();
        EXPECT_EQ(file.readAll(), hostile.content);
    }
}

// Several names come with empty content on purpose. A genuine recording that holds nothing is
// deleted, so an empty file that is not a recording is the one most easily lost. The default
// content covers the opposite mistake, queueing or rewriting somebody's document.
INSTANTIATE_TEST_SUITE_P(
    Markers, HostileMarker,
    ::testing::Values(HostileMarkerCase{"NamesADocument", "thesis.docx"},
                      HostileMarkerCase{"NamesAnEmptyDocument", "notes.txt", ""},
                      HostileMarkerCase{"NamesAFileOutsideTheFolder", "../outside.mp4", ""},
                      HostileMarkerCase{"NamesAnotherMp4", "holiday.mp4"},
                      HostileMarkerCase{"NamesAnEmptyMp4", "holiday.mp4", ""},
                      HostileMarkerCase{"NamesAnotherRecordingsName", "%other", ""},
                      HostileMarkerCase{"NamesALinkOutTheFolder", "%own", "not ours",
                                        HostileMarkerCase::linkOutside},
                      HostileMarkerCase{"NamesAnEmptyLink", "%own", "",
                                        HostileMarkerCase::linkOutside},
                      HostileMarkerCase{"NamesAFolder", "%own", "", HostileMarkerCase::folder},
                      HostileMarkerCase{"IsNotNamedAfterItsEntry", "%own", "recorded",
                                        HostileMarkerCase::regular, HostileMarkerCase::otherName},
                      HostileMarkerCase{"IsALink", "%own", "recorded", HostileMarkerCase::regular,
                                        HostileMarkerCase::linkToMarker}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterruptedRecording, IsQueuedAsItStandsWhenTheRewriteFails) {
    KeepFixture fixture;
    const Entry entry = fixture.cutOffRecording(QByteArray(3000, 'g'));
    // A rewrite that fails must not cost the recording: the 3000 bytes stay as they are and are
    // queued anyway.
    fixture.repair->failRepair = true;
    test::await(fixture.model->restore());  // signed out: queued, not uploaded
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFile::exists(fixture.model->queue().queueFile(entry)); }, 5000));
    EXPECT_EQ(fixture.model->message(), "Прерванная запись сохранена и поставлена в очередь.");
    EXPECT_EQ(QFileInfo(fixture.model->queue().recordingFile(entry)).size(), 3000);
    // The marker has been replaced by the entry. Had it stayed, the next start would deal with the
    // same recording again.
    EXPECT_EQ(fixture.queueFiles(), QStringList{entry.idText() + ".json"});
}

TEST(InterruptedRecording, ThatHoldsNothingIsRemovedWithItsEntry) {
    KeepFixture fixture;
    // Marker and file both exist, but there is nothing to keep, so both go and the user is told
    // nothing.
    fixture.cutOffRecording(QByteArray());
    test::await(fixture.model->restore());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.queueFiles().isEmpty(); }, 5000));
    EXPECT_TRUE(fixture.folderFiles().isEmpty()) << fixture.folderFiles().join(", ").toStdString();
    EXPECT_EQ(fixture.model->message(), "");
}

TEST(InterruptedRecording, AFailedStartLeavesNoFileAndNoEntry) {
    KeepFixture fixture;
    fixture.signIn();
    // Set before start(), so the next capture stream fails as it starts.
    fixture.capture->nextStartError =
        PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart, "No space left");
    test::await(fixture.model->start());
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    // The failure came from the stream and not from an earlier refusal, so there really was
    // something to clean up.
    EXPECT_EQ(fixture.capture->created, 1);
    EXPECT_TRUE(fixture.folderFiles().isEmpty()) << fixture.folderFiles().join(", ").toStdString();
    EXPECT_TRUE(fixture.queueFiles().isEmpty()) << fixture.queueFiles().join(", ").toStdString();
}

// What the writer had put in the file before it failed, and whether that is enough to be kept.
struct WriterFailureCase {
    const char* name;
    QByteArray written;
    bool queued;
};

class WriterFailure : public ::testing::TestWithParam<WriterFailureCase> {};

TEST_P(WriterFailure, KeepsWhatReachedTheFile) {
    KeepFixture fixture;
    fixture.signIn();
    test::await(fixture.model->start());
    ASSERT_EQ(fixture.model->phase(), Phase::recording);
    FakeCaptureStream& stream = *fixture.capture->last;
    // Copied before the failure, so the later checks do not depend on the stream still being
    // there.
    const QString path = stream.path;
    stream.write(GetParam().written);
    stream.fail("No space left on device");

    // Checked with no wait in between: the model handles the failure inside fail() itself.
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    // With 900 bytes written the message gains a second sentence and the file is uploaded; with
    // none the error stands alone and the file is removed.
    if (GetParam().queued) {
        EXPECT_EQ(fixture.model->message(),
                  "Ошибка записи: No space left on device Записанное "
                  "сохранено и поставлено в очередь.");
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.storedRecordings().size() == 1; }, 10000));
        // Uploading does not remove the local file.
        EXPECT_TRUE(QFile::exists(path));
    } else {
        EXPECT_EQ(fixture.model->message(), "Ошибка записи: No space left on device");
        EXPECT_FALSE(QFile::exists(path));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model->uploading(); }, 5000));
    // Empty in both cases, for different reasons: the partial recording has been uploaded, and the
    // empty one was never queued.
    EXPECT_TRUE(fixture.queueFiles().isEmpty()) << fixture.queueFiles().join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, WriterFailure,
                         ::testing::Values(WriterFailureCase{"Empty", QByteArray(), false},
                                           WriterFailureCase{"Partial", QByteArray(900, 'p'),
                                                             true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionEnd, FinishesTheRecordingAndQueuesItWithoutUploading) {
    KeepFixture fixture;
    fixture.signIn();
    Lifecycle lifecycle(fixture.alerts, nullptr);
    lifecycle.setRecorder(fixture.model.get());
    test::await(fixture.model->start());
    ASSERT_EQ(fixture.model->phase(), Phase::recording);
    const QString path = fixture.capture->last->path;

    // Has to be awaited: when it returns, the file is finished and its entry is on disk, because
    // the process may be ended right after.
    test::await(lifecycle.finishForSessionEnd());
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_TRUE(fixture.alerts->shown.isEmpty()) << "nobody can be asked";
    EXPECT_TRUE(QFile::exists(path));
    const QStringList queued = fixture.queueFiles();
    ASSERT_EQ(queued.size(), 1);
    // A marker ends in .json.recording, so this tells a finished entry from a recording still
    // marked as running.
    EXPECT_TRUE(queued[0].endsWith(".json")) << queued[0].toStdString();
    // The upload, stopped at once, is left to the next start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model->uploading(); }, 5000));
    EXPECT_TRUE(fixture.storedRecordings().isEmpty());
}

TEST(SessionEnd, StopsARunningUploadAndKeepsItsEntry) {
    KeepFixture fixture;
    fixture.signIn();
    fixture.model->queue().create();
    const QDateTime date = QDateTime::currentDateTimeUtc();
    const QUuid id = QUuid::createUuid();
    const Entry entry{id, defaultUser, date, UploadQueue::recordingFileName(date, id)};
    QFile file(fixture.model->queue().recordingFile(entry));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'u'));
    file.close();
    // Added after the file is closed, so the upload reads all 4096 bytes.
    fixture.model->queue().add(entry);
    // The service stops reading after 100 of the 4096 bytes for five seconds, which holds the
    // upload open long enough to end the session in the middle of it.
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recordings/*"},
                                        {"stallAfterBytes", 100},
                                        {"delayMs", 5000}}});
    Lifecycle lifecycle(fixture.alerts, nullptr);
    lifecycle.setRecorder(fixture.model.get());

    // The task is kept in a variable and not awaited, since the test has to act while it runs. The
    // upload counts as running as soon as the call returns.
    [[maybe_unused]] auto draining = fixture.model->drain();
    ASSERT_TRUE(fixture.model->uploading());
    // Waits until the service is receiving the body. Ending the session earlier would only test an
    // upload that had not begun.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonArray recordings = fixture.service.state()["recordings"].toArray();
            return !recordings.isEmpty() && recordings[0].toObject()["receiving"].toBool();
        },
        10000));
    test::await(lifecycle.finishForSessionEnd());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model->uploading(); }, 5000));
    // The entry may go only after a complete upload, so the next start can send the recording
    // again.
    EXPECT_TRUE(QFile::exists(fixture.model->queue().queueFile(entry)));
    EXPECT_TRUE(fixture.storedRecordings().isEmpty());
}
