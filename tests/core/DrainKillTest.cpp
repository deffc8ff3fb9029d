/*
 * Kills a separate upload process while it is sending a large recording, runs it again and checks
 * that the local service ends up with one complete copy. The test process queues the recording
 * through its own model and leaves uploading to the runner, which finds the same queue through
 * HOME and gets its session through the environment. Progress is observed from outside, through
 * the service's state, its request log and its files on disk. The broken attempt has to be
 * examined before the second run, because that run changes the same recording.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <signal.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "core/Dededada.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "support/LocalService.h"
#include "support/ServiceClient.h"

// Nothing is lost: a drain killed outright while the service is receiving the recording, then
// started again, leaves the service with exactly one complete copy and the queue empty.

namespace {

// 48 MiB, or 50331648 bytes. The stall comes after 16777216 of them, which leaves two thirds of
// the body unsent when the service stops reading.
constexpr qint64 recordingSize = 48 << 20;
constexpr qint64 stallAfter = 16 << 20;

// The file is hashed through the device in pieces, so 48 MiB need not be held in memory. A file
// that can't be opened gives an empty string.
QString sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Polls until `done` holds; false when `limit` passes first.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    // The condition is tested before the deadline, so it is evaluated at least once. The pause is
    // a plain sleep that runs no Qt events, which is enough here because the conditions ask
    // another process or the disk.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

struct KillFixture {
    LocalService service;
    QTemporaryDir home;
    QTemporaryDir runnerTemp;  // the runner's temporary folder, which must stay empty
    TempSettings settings;
    std::unique_ptr<Dededada> model;
    QString owner;
    QByteArray sessionCookie;

    KillFixture() {
        // The runner finds the same recordings folder through the same home folder.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        Platform platform;
        platform.audioDevices = std::make_shared<FakeAudioDevices>();
        platform.indicatorSurface = std::make_shared<FakeIndicatorSurface>();
        platform.secretStore = std::make_shared<MemorySecretStore>();
        platform.workspace = std::make_shared<FakeWorkspace>();
        // Used only for its queue, to place the entry and to find the paths. It never uploads
        // anything itself, so every content request comes from a runner.
        model = std::make_unique<Dededada>(
            platform, *settings.settings,
            test::serviceClient(service.origin, platform, *settings.settings));
        // The service creates the session and returns both halves: the user id that owns the queue
        // entry, and the cookie the runner presents.
        const QJsonObject session = service.admin("POST", "/__admin/session").toObject();
        owner = session["userId"].toString();
        sessionCookie = session["cookie"].toString().toUtf8();
    }

    Entry queueRecording() {
        model->queue().create();
        // A minute in the past, like a recording that has already ended.
        const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-60);
        const QUuid id = QUuid::createUuid();
        const Entry entry{id, owner, date, UploadQueue::recordingFileName(date, id)};
        // The buffer may start uninitialised because all of it is filled: 50331648 bytes are
        // 12582912 quint32 values with no remainder. Random content makes the digest a test of the
        // whole body, where a repeated pattern could hide swapped pieces less obviously.
        QByteArray bytes(recordingSize, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              recordingSize / sizeof(quint32));
        QFile file(model->queue().recordingFile(entry));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), recordingSize);
        file.close();
        // The entry is added only after the file is written and closed, so whoever reads the queue
        // finds a complete recording behind it.
        model->queue().add(entry);
        return entry;
    }

    void startRunner(QProcess& runner) {
        // Starts from the current environment, so the runner inherits the HOME and XDG_CONFIG_HOME
        // set by the constructor. TMPDIR sends its temporary files to the folder the test watches.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VORNIC_DRAIN_COOKIE", QString::fromUtf8(sessionCookie));
        environment.insert("TMPDIR", runnerTemp.path());
        runner.setProcessEnvironment(environment);
        // With the channels merged, readAll() in the failure messages also contains what the
        // runner wrote to standard error.
        runner.setProcessChannelMode(QProcess::MergedChannels);
        runner.start(VORNIC_DRAIN_RUNNER, {home.path(), owner});
        ASSERT_TRUE(runner.waitForStarted());
    }

    QJsonObject recording() {
        const QJsonArray all = service.state()["recordings"].toArray();
        // Before the first upload there is no recording. Fields of the empty object read as false,
        // 0 or an empty string, so callers can poll without a special case.
        return all.isEmpty() ? QJsonObject() : all.first().toObject();
    }

    QString storeFolder() { return service.state()["dataDir"].toString() + "/recordings"; }

    // The service's partial copy of a content request it is still receiving.
    qint64 partialBytes() {
        const QFileInfoList parts =
            QDir(storeFolder()).entryInfoList({"*.part"}, QDir::Files | QDir::Hidden);
        // Exactly one partial file is expected. None, or more than one, gives -1, which no size
        // threshold accepts, so polling simply goes on.
        return parts.size() == 1 ? parts.first().size() : -1;
    }

    // Returns the earliest content request in the log. Called between the two runs, that is the
    // one that was cut off.
    QJsonObject contentRequest() {
        for (const QJsonValue& each : service.requests()) {
            const QJsonObject request = each.toObject();
            if (request["method"].toString() == "PUT" &&
                request["path"].toString().endsWith("/content")) {
                return request;
            }
        }
        return {};
    }
};

}  // namespace

TEST(DrainKill, KilledMidTransferThenRunAgainStoresExactlyOneCompleteCopy) {
    KillFixture fixture;
    const Entry entry = fixture.queueRecording();
    const QString mp4 = fixture.model->queue().recordingFile(entry);
    const QString digest = sha256Of(mp4);

    // The service takes a third of the body, then stops reading for a while: the client is
    // stuck in the middle of sending it when the kill comes. The service writes what it has
    // parsed, all but the last 1 MiB piece it read, to its partial file.
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recordings/*"},
                                        {"stallAfterBytes", stallAfter},
                                        {"delayMs", 4000},
                                        {"times", 1}}});
    QProcess first;
    fixture.startRunner(first);
    // Both conditions are needed: the service must still be receiving, and at least 15 MiB, the 16
    // MiB stall point less one piece, must be on its disk. Then the kill falls inside the body and
    // not before or after it.
    ASSERT_TRUE(eventually(
        [&] {
            return fixture.recording()["receiving"].toBool() &&
                   fixture.partialBytes() >= stallAfter - (1 << 20);
        },
        std::chrono::seconds(60)))
        << "the content transfer never started: " << first.readAll().toStdString();
    // Size and state are taken before the kill, because the service drops the partial file once it
    // sees the client go.
    const qint64 partial = fixture.partialBytes();
    const QJsonObject during = fixture.recording();
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished());
    // Qt reports a process ended by a signal as a crash. A normal exit would mean that the runner
    // finished before the kill reached it.
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
    std::printf("killed with %lld of %lld bytes in the service's partial file\n", partial,
                recordingSize);
    EXPECT_LT(partial, recordingSize);
    EXPECT_EQ(during["status"].toString(), "UPLOADING");
    // One upload begun and none stored. After the second run the same counters have to read 2 and
    // 1.
    EXPECT_EQ(during["contentUploads"].toInt(), 1);
    EXPECT_EQ(during["contentStored"].toInt(), 0);

    // The service notices that the client is gone and keeps nothing of the broken body.
    fixture.service.faults({});
    // The service learns of the broken connection on its own time, so the state is polled before
    // it is judged.
    ASSERT_TRUE(eventually([&] { return !fixture.recording()["receiving"].toBool(); },
                           std::chrono::seconds(30)));
    const QJsonObject broken = fixture.recording();
    EXPECT_EQ(broken["contentStored"].toInt(), 0);
    EXPECT_EQ(broken["sha256"].toString(), "");
    EXPECT_EQ(broken["status"].toString(), "CREATED");
    EXPECT_TRUE(QDir(fixture.storeFolder()).isEmpty(QDir::Files | QDir::Hidden))
        << "a partial upload was kept";
    const QJsonObject cut = fixture.contentRequest();
    EXPECT_EQ(cut["outcome"].toString(), "client-gone");
    // The request log agrees with the partial file: the body ended early.
    EXPECT_LT(cut["bodyLength"].toInteger(), recordingSize);
    std::printf("the service read %lld bytes of the body before the client was gone\n",
                cut["bodyLength"].toInteger());
    // Both halves needed for another attempt are still there: the queue entry and the recording
    // with its bytes unchanged.
    EXPECT_TRUE(QFile::exists(fixture.model->queue().queueFile(entry)));
    EXPECT_EQ(sha256Of(mp4), digest);

    // The body is streamed from the recording itself: a killed run leaves no copy of it.
    EXPECT_TRUE(QDir(fixture.runnerTemp.path()).entryList(QDir::Files).isEmpty());
    QProcess second;
    fixture.startRunner(second);
    // Two minutes, given in milliseconds; the default of 30 seconds could be too short for the
    // whole body.
    ASSERT_TRUE(second.waitForFinished(2 * 60 * 1000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_TRUE(QDir(fixture.runnerTemp.path()).entryList(QDir::Files).isEmpty());

    const QJsonArray recordings = fixture.service.state()["recordings"].toArray();
    // The second run has to continue with the recording created by the first one. A second record
    // here would be a duplicate for the user.
    ASSERT_EQ(recordings.size(), 1);
    const QJsonObject stored = recordings.first().toObject();
    // The service's id is raised to upper case first, because idText() is compared letter by
    // letter.
    EXPECT_EQ(stored["entryId"].toString().toUpper(), entry.idText());
    EXPECT_EQ(stored["contentStored"].toInt(), 1);
    EXPECT_EQ(stored["contentUploads"].toInt(), 2);
    EXPECT_EQ(stored["sha256"].toString(), digest);
    EXPECT_EQ(stored["size"].toInteger(), recordingSize);
    // The digest reported by the service could be right while its file is not, so the file is
    // hashed as well.
    EXPECT_EQ(sha256Of(stored["path"].toString()), digest) << "the stored bytes themselves";
    // The finished copy is the only file in the store, hidden ones included, so no partial file
    // remains from either attempt.
    EXPECT_EQ(QDir(fixture.storeFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(stored["path"].toString()).fileName()});

    // Success removes the queue entry only. The user's own recording stays in the folder, byte for
    // byte.
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(entry)));
    EXPECT_EQ(QFileInfo(mp4).size(), recordingSize);
    EXPECT_EQ(sha256Of(mp4), digest);
}
