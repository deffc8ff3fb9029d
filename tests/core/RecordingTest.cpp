#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/Dededada.h"
#include "fakes/TempSettings.h"
#include "support/Await.h"
#include "support/LocalService.h"
#include "support/RealRecording.h"

// A real recording through the model: Xvfb as the screen, a private PulseAudio with a tone in
// its speakers and a virtual microphone, GStreamer writing the MP4, ffprobe reading it back.

namespace {

QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", path});
    ffprobe.waitForFinished(30000);
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

struct SpeakersCase {
    const char* name;
    bool tone;
};

}  // namespace

// Silent speakers matter too: a sound server whose streams have nothing to carry yet must not
// hold the recording back.
class Recording : public ::testing::TestWithParam<SpeakersCase> {};

TEST_P(Recording, StartAndStopLeaveAQueuedMp4WithVideoAndSound) {
    LocalService service;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
    TempSettings settings;

    // A tone in the speakers, so that the computer's sound has something to carry.
    QProcess tone;
    if (GetParam().tone) {
        tone.start("gst-launch-1.0", {"-q", "audiotestsrc", "wave=sine", "freq=440", "!",
                                      "audioconvert", "!", "pulsesink"});
    }

    const Platform platform = test::realRecordingPlatform();
    const std::unique_ptr<Dededada> recorder =
        test::signedInKeepingUploads(service, platform, *settings.settings);
    Dededada& model = *recorder;

    test::await(model.start());
    ASSERT_EQ(model.phase(), Phase::recording) << model.message().toStdString();
    QTest::qWait(3000);
    test::await(model.stop());
    // The back end gives the stop and the remux their own limits; this one only ends a hang.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase() == Phase::idle; }, 90000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.uploading(); }, 10000));
    tone.kill();
    tone.waitForFinished();

    const QStringList queued = QDir(model.queue().queueFolder()).entryList({"*.json"}, QDir::Files);
    ASSERT_EQ(queued.size(), 1) << model.message().toStdString();
    QFile queueFile(model.queue().queueFolder() + "/" + queued.first());
    ASSERT_TRUE(queueFile.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(queueFile.readAll()).object();
    EXPECT_EQ(queued.first(), entry["id"].toString() + ".json");
    EXPECT_EQ(entry["owner"].toString(), test::recordingUser);

    const QString mp4 = model.folder() + "/" + entry["filename"].toString();
    const QJsonObject facts = probe(mp4);
    const QJsonArray streams = facts["streams"].toArray();
    ASSERT_EQ(streams.size(), 2) << QJsonDocument(facts).toJson().toStdString();
    QJsonObject video, audio;
    for (const QJsonValue& stream : streams) {
        (stream["codec_type"].toString() == "video" ? video : audio) = stream.toObject();
    }
    EXPECT_EQ(video["codec_name"].toString(), "h264");
    EXPECT_EQ(video["width"].toInt(), 1920);
    EXPECT_EQ(video["height"].toInt(), 1080);
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    // Three seconds passed between the start and the stop: all but the moments the start and
    // the stop take are in the file, the sound as long as the picture.
    const double seconds = facts["format"].toObject()["duration"].toString().toDouble();
    EXPECT_GT(seconds, 2.6);
    EXPECT_LT(seconds, 6.0);
    EXPECT_GT(audio["duration"].toString().toDouble(), 2.6);
    EXPECT_GT(video["duration"].toString().toDouble(), 2.6);
}

INSTANTIATE_TEST_SUITE_P(Speakers, Recording,
                         ::testing::Values(SpeakersCase{"toneInTheSpeakers", true},
                                           SpeakersCase{"silentSpeakers", false}),
                         [](const auto& info) { return std::string(info.param.name); });
