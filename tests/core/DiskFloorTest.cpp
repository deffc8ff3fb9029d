/*
 * Runs real recordings on a small disk and checks both free-space limits: the one needed to start
 * and the lower one that ends a running recording. The fixture moves HOME onto that disk before it
 * builds the model, then writes the limits and fills the disk to a chosen level. The first test
 * expects a refusal that writes nothing; the second expects a stopped recording whose queue entry
 * leads to a playable file. The destructor empties the disk, so tests can follow one another.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "core/Dededada.h"
#include "fakes/TempSettings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/linux/desktop/StatvfsDiskSpace.h"
#include "support/Await.h"
#include "support/DededadaProbe.h"
#include "support/LocalService.h"
#include "support/RealRecording.h"

// The free-space floors on a small filesystem of their own (tests/env/with-small-disk.sh) that
// holds the home and its recordings folder: a real recording through GStreamer under Xvfb, the
// free space read by statvfs.

namespace {

constexpr qint64 mebibyte = qint64(1) << 20;

// The model is declared last and so would go first, ahead of the service, settings and platform it
// works with.
struct SmallDiskFixture {
    LocalService service;
    QString disk = qEnvironmentVariable("VORNIC_SMALL_DISK");
    TempSettings settings;
    Platform platform = test::realRecordingPlatform();
    std::unique_ptr<Dededada> model;

    SmallDiskFixture() {
        if (disk.isEmpty()) {
            throw std::runtime_error("run this test through tests/env/with-small-disk.sh");
        }
        const QString home = disk + QStringLiteral("/home");
        QDir().mkpath(home);
        // The recordings folder is found through the home folder, so both variables have to be set
        // before the model is built. They stay set for the whole process.
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        // Replaces the platform's disk-space source with the real statvfs reading, so the filler
        // files below count.
        platform.diskSpace = std::make_shared<StatvfsDiskSpace>();
        model = test::signedInKeepingUploads(service, platform, *settings.settings);
    }

    // The next test finds the disk empty.
    ~SmallDiskFixture() {
        // The model goes before the files do, so nothing of it is still working in a folder that
        // is being deleted.
        model.reset();
        // Hidden is needed for names that begin with a dot, which entryInfoList otherwise leaves
        // out.
        for (const QFileInfo& item :
             QDir(disk).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (item.isDir()) {
                QDir(item.filePath()).removeRecursively();
            } else {
                QFile::remove(item.filePath());
            }
        }
    }

    void floors(qint64 toStart, qint64 toRecord) {
        // Passed as doubles, the number type of JSON. Byte counts of this size are held exactly.
        settings.settings->set(SettingsKeys::freeSpaceToStart, double(toStart));
        settings.settings->set(SettingsKeys::freeSpaceToRecord, double(toRecord));
    }

    // Fills the disk with a file of its own until `free` bytes are left.
    void leaveFree(qint64 free) {
        const qint64 now = *platform.diskSpace->available(disk);
        QFile filler(disk + QStringLiteral("/filler") + QString::number(fillers++));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(int(mebibyte), 'x');
        // Writes whole blocks only and stops before going under the target, so up to one block
        // more than asked may remain. With 100.5 MiB available and 40 asked for, 60 blocks are
        // written and about 40.5 MiB is left. If less than the target is free already, nothing is
        // written.
        for (qint64 written = 0; written + mebibyte <= now - free; written += mebibyte) {
            ASSERT_EQ(filler.write(block), block.size());
        }
        filler.close();
    }

    QStringList queued() const {
        return QDir(model->queue().queueFolder()).entryList({"*.json"}, QDir::Files);
    }

    // Numbers the filler files, so a second call adds to the first file instead of truncating it
    // and giving its space back.
    int fillers = 0;
};

// Needs ffprobe on the PATH. If it fails or prints no valid JSON, the result is an empty object,
// and the checks on streams and duration then fail.
QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path});
    ffprobe.waitForFinished(30000);
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

}  // namespace

TEST(DiskFloors, AStartWithTooLittleRoomIsRefusedInRussian) {
    SmallDiskFixture fixture;
    fixture.floors(64 * mebibyte, 16 * mebibyte);
    // 40 MiB lies between the two limits of 16 and 64, so only the limit for starting can cause
    // the refusal.
    fixture.leaveFree(40 * mebibyte);
    test::await(fixture.model->start());
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    // The amount free varies from run to run, so the message is compared only before and after
    // that number.
    EXPECT_TRUE(fixture.model->message().startsWith("Недостаточно места на диске: свободно "))
        << fixture.model->message().toStdString();
    EXPECT_TRUE(fixture.model->message().endsWith(
        ", а для записи нужно не меньше 64 МБ. Освободите место и начните запись снова."))
        << fixture.model->message().toStdString();
    EXPECT_FALSE(QDir(fixture.model->folder()).exists()) << "nothing was written";
}

TEST(DiskFloors, ARecordingBelowTheLowerFloorIsStoppedKeptAndQueued) {
    SmallDiskFixture fixture;
    // The start needs 48 MiB free. Filling down to 24 MiB afterwards goes under the 32 MiB that a
    // running recording needs.
    fixture.floors(48 * mebibyte, 32 * mebibyte);
    QStringList noticed;
    QObject::connect(fixture.model.get(), &Dededada::noticed,
                     [&](const QString& text) { noticed << text; });
    test::await(fixture.model->start());
    ASSERT_EQ(fixture.model->phase(), Phase::recording) << fixture.model->message().toStdString();
    // Something else fills the disk while the recording runs.
    fixture.leaveFree(24 * mebibyte);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.model->phase() == Phase::idle; }, 90000));
    // Stopping also sets off an upload attempt; the queue is read once that has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model->uploading(); }, 20000));
    const QString told = QStringLiteral(
        "На диске почти не осталось места: запись остановлена, сохранена и поставлена в очередь.");
    // value(0) gives an empty string when no notice came, so this fails cleanly instead of reading
    // past the end.
    EXPECT_EQ(noticed.value(0), told);

    const QStringList queued = fixture.queued();
    ASSERT_EQ(queued.size(), 1) << fixture.model->message().toStdString();
    QFile queueFile(fixture.model->queue().queueFolder() + "/" + queued.first());
    ASSERT_TRUE(queueFile.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(queueFile.readAll()).object();
    const QJsonObject facts = probe(fixture.model->folder() + "/" + entry["filename"].toString());
    bool video = false;
    for (const QJsonValue& stream : facts["streams"].toArray()) {
        video = video || stream["codec_type"].toString() == "video";
    }
    EXPECT_TRUE(video) << QJsonDocument(facts).toJson().toStdString();
    // A video stream and a duration above zero show that the file was properly finished, not just
    // left on disk.
    EXPECT_GT(facts["format"].toObject()["duration"].toString().toDouble(), 0.0);
}
