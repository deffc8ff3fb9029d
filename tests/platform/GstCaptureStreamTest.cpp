#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <iostream>

#include "platform/linux/capture/GstCaptureStream.h"
#include "platform/linux/capture/GstScreenCapture.h"
#include "platform/linux/capture/Mp4Remux.h"
#include "support/Await.h"
#include "support/CaptureTestSupport.h"

// Real recordings on the private X server of tests/env/with-xvfb.sh and the sound server of
// tests/env/with-pulse.sh (its default output "speakers" and default input "test_mic"), checked
// with ffprobe and ffmpeg.
using capture::RecordingDelegate;

namespace {

std::unique_ptr<capture::LiveScene> liveScene;

class SceneEnvironment : public ::testing::Environment {
public:
    void TearDown() override { liveScene.reset(); }
};
[[maybe_unused]] const auto* const sceneEnvironment =
    ::testing::AddGlobalTestEnvironment(new SceneEnvironment);

// The moving content and the tones start with the first recording and run until the end.
void ensureScene() {
    if (!liveScene) {
        liveScene = std::make_unique<capture::LiveScene>();
    }
}

ContentFilter mainScreen() {
    GstScreenCapture capture;
    for (const ShareableDisplay& display : test::await(capture.shareableDisplays())) {
        if (display.displayID == capture.mainDisplayID()) {
            return capture.filter(display);
        }
    }
    ADD_FAILURE() << "no main display";
    return {};
}

// The snow window of the scene, at the top left of the screen.
ContentFilter snowWindow() {
    ContentFilter filter = mainScreen();
    filter.sourceGeometry = QRect(0, 0, 640, 360);
    return filter;
}

CaptureConfiguration configuration(int width, int height, bool sound, bool microphone,
                                   const QString& microphoneID = QString(), int rate = 30) {
    CaptureConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.framesPerSecond = rate;
    configuration.capturesAudio = sound;
    configuration.captureMicrophone = microphone;
    configuration.microphoneCaptureDeviceID = microphoneID;
    return configuration;
}

// One recording from start to the finished file.
struct Recording {
    Recording() = default;
    explicit Recording(VideoEncoding encoding)
        : capture(GstScreenCapture::Source::x11, std::move(encoding)) {}

    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("recording.mp4"));
    RecordingDelegate delegate;
    GstScreenCapture capture;
    std::unique_ptr<CaptureStream> stream;

    void start(const ContentFilter& filter, const CaptureConfiguration& configuration) {
        stream = capture.createStream(filter, configuration, path, &delegate);
        test::await(stream->startCapture());
    }

    void recordFor(int milliseconds) {
        QTest::qWait(milliseconds);
        test::await(stream->stopCapture());
        ASSERT_TRUE(delegate.waitFor(RecordingDelegate::finished)) << "the file was not finished";
    }

    // Everything in the folder, hidden files included.
    QStringList files() const {
        return QDir(folder.path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

void expectRegularMp4(const QString& path) {
    const QStringList boxes = capture::boxesOf(path);
    EXPECT_EQ(boxes.count("moov"), 1) << boxes.join(' ').toStdString();
    EXPECT_TRUE(boxes.contains("mdat"));
    EXPECT_FALSE(boxes.contains("moof")) << "still fragmented";
    EXPECT_FALSE(boxes.contains("moov/mvex")) << "still fragmented";
}

}  // namespace

TEST(GstCaptureStream, RecordsTheScreenTheSoundAndTheMicrophoneIntoARegularMp4) {
    ensureScene();
    Recording recording;
    QElapsedTimer starting;
    starting.start();
    recording.start(mainScreen(), configuration(1280, 720, true, true));
    // The screen may be grabbed from any moment of the start on: the sources begin one after
    // the other, and the start is over when the last of them (a sound source) runs.
    const double startSeconds = starting.elapsed() / 1000.0;
    EXPECT_EQ(recording.delegate.calls, std::vector{RecordingDelegate::started});
    recording.recordFor(3000);

    EXPECT_EQ(recording.delegate.calls,
              (std::vector{RecordingDelegate::started, RecordingDelegate::finished}));
    for (CaptureStream* stream : recording.delegate.streams) {
        EXPECT_EQ(stream, recording.stream.get());
    }
    EXPECT_FALSE(recording.delegate.offMainThread);
    const QJsonObject probed = capture::probe(recording.path);
    ASSERT_EQ(probed["streams"].toArray().size(), 2);
    const QList<QJsonObject> video = capture::streamsOf(probed, "video");
    const QList<QJsonObject> audio = capture::streamsOf(probed, "audio");
    ASSERT_EQ(video.size(), 1);
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(video[0]["codec_name"].toString(), "h264");
    EXPECT_EQ(video[0]["width"].toInt(), 1280);
    EXPECT_EQ(video[0]["height"].toInt(), 720);
    EXPECT_EQ(audio[0]["codec_name"].toString(), "aac");
    EXPECT_EQ(audio[0]["sample_rate"].toString(), "48000");
    EXPECT_EQ(audio[0]["channels"].toInt(), 2);

    // Three seconds were asked for; the start and the stop each take a moment.
    const double videoSeconds = video[0]["duration"].toString().toDouble();
    const double audioSeconds = audio[0]["duration"].toString().toDouble();
    EXPECT_GE(videoSeconds, 3.0 - 0.6);
    EXPECT_LE(videoSeconds, 3.0 + startSeconds + 0.6);
    EXPECT_NEAR(audioSeconds, videoSeconds, 0.4);
    const int frames = video[0]["nb_frames"].toString().toInt();
    EXPECT_LE(frames, qRound(videoSeconds * 30) + 1) << "more than 30 frames a second";
    // Only a gross loss: the rate that a loaded machine reaches is the benchmark's business.
    EXPECT_GE(frames, qRound(videoSeconds * 30 / 5)) << "most frames were lost";

    // Both tones are in the one track.
    EXPECT_GT(capture::bandLevel(recording.path, capture::speakersHz), -30);
    EXPECT_GT(capture::bandLevel(recording.path, capture::microphoneHz), -30);

    expectRegularMp4(recording.path);
    EXPECT_EQ(recording.files(), QStringList{"recording.mp4"}) << "the remux left its file";
}

TEST(GstCaptureStream, WhenTheRemuxCannotWriteTheFragmentedFileIsTheFinishedRecording) {
    ensureScene();
    Recording recording;
    recording.start(snowWindow(), configuration(640, 360, true, false));
    // The remux writes a hidden file beside the recording; a folder in its place stops it.
    ASSERT_TRUE(QDir(recording.folder.path()).mkdir(".recording.mp4.remux"));
    recording.recordFor(1500);

    EXPECT_EQ(recording.delegate.calls,
              (std::vector{RecordingDelegate::started, RecordingDelegate::finished}));
    EXPECT_TRUE(capture::boxesOf(recording.path).contains("moof"));
    const std::vector<double> video = capture::packetTimes(recording.path, "v");
    ASSERT_FALSE(video.empty());
    EXPECT_GT(video.back(), 1.0);
    EXPECT_FALSE(capture::packetTimes(recording.path, "a").empty());
}

// Lets the watchdog's limit run out at once, as if the remux had taken too long.
struct GstCaptureStreamWatchdog {
    static void expire(GstCaptureStream& stream) {
        stream.watchdog_.stop();
        stream.timedOut();
    }
};

TEST(GstCaptureStream, ALimitThatRunsOutDuringTheFinalRenameWaitsForTheRename) {
    ensureScene();
    // The remux is held on its worker right before it renames its file over the recording.
    struct Hold {
        std::atomic<bool> reached{false};
        QSemaphore release;
    };
    const auto hold = std::make_shared<Hold>();
    Mp4Remux::setBeforeReplace([hold] {
        hold->reached = true;
        hold->release.acquire();
    });
    const auto unhook = qScopeGuard([hold] {
        Mp4Remux::setBeforeReplace({});
        hold->release.release();
    });
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("recording.mp4"));
    RecordingDelegate delegate;
    GstCaptureStream stream(snowWindow(), configuration(640, 360, true, false), path, &delegate);
    test::await(stream.startCapture());
    QTest::qWait(1000);
    test::await(stream.stopCapture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold->reached.load(); }, 30'000));

    GstCaptureStreamWatchdog::expire(stream);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.calls, std::vector{RecordingDelegate::started})
        << "finished while the file under its name was being swapped";

    hold->release.release();
    ASSERT_TRUE(delegate.waitFor(RecordingDelegate::finished));
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.calls,
              (std::vector{RecordingDelegate::started, RecordingDelegate::finished}));
    expectRegularMp4(path);
    EXPECT_FALSE(QFile::exists(Mp4Remux::temporaryPathFor(path)));
}

struct ChoiceCase {
    const char* name;
    bool sound;
    bool microphone;
    QString microphoneID;
    int rate;
    int width;
    int height;
};

class RecordingChoices : public ::testing::TestWithParam<ChoiceCase> {};

// The sound sources, the frame rate and the size follow the configuration.
TEST_P(RecordingChoices, FollowTheConfiguration) {
    const ChoiceCase& choice = GetParam();
    ensureScene();
    Recording recording;
    recording.start(mainScreen(),
                    configuration(choice.width, choice.height, choice.sound, choice.microphone,
                                  choice.microphoneID, choice.rate));
    recording.recordFor(2000);

    const QJsonObject probed = capture::probe(recording.path);
    const QList<QJsonObject> video = capture::streamsOf(probed, "video");
    const QList<QJsonObject> audio = capture::streamsOf(probed, "audio");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0]["width"].toInt(), choice.width);
    EXPECT_EQ(video[0]["height"].toInt(), choice.height);
    const double seconds = video[0]["duration"].toString().toDouble();
    const int frames = video[0]["nb_frames"].toString().toInt();
    EXPECT_LE(frames, qRound(seconds * choice.rate) + 1);
    EXPECT_GE(frames, qRound(seconds * choice.rate / 5));

    if (!choice.sound && !choice.microphone) {
        EXPECT_TRUE(audio.isEmpty());
        return;
    }
    ASSERT_EQ(audio.size(), 1);
    const double speakers = capture::bandLevel(recording.path, capture::speakersHz);
    const double microphone = capture::bandLevel(recording.path, capture::microphoneHz);
    // The tone of a source not taken only leaks into its band from the other one.
    if (choice.sound) {
        EXPECT_GT(speakers, -30);
        EXPECT_LT(microphone, speakers - 12);
    } else {
        EXPECT_GT(microphone, -30);
        EXPECT_LT(speakers, microphone - 12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingChoices,
    ::testing::Values(ChoiceCase{"soundOnly", true, false, QString(), 30, 640, 360},
                      ChoiceCase{"namedMicrophoneOnly", false, true, "test_mic", 10, 854, 480},
                      ChoiceCase{"silent", false, false, QString(), 15, 320, 180}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GstCaptureStream, RecordsOnlyTheRegionOfTheFilterInItsTrueColours) {
    ensureScene();
    // A square of one colour far from the snow. Its recording, at its own size and scaled
    // down, must show that colour: a wrong region, channel order or colour matrix (BT.601
    // values read as BT.709 shift it by about 10) would not.
    const QColor shade(40, 160, 200);
    QWidget marker(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    marker.setAutoFillBackground(true);
    QPalette palette = marker.palette();
    palette.setColor(QPalette::Window, shade);
    marker.setPalette(palette);
    const QRect region(1200, 600, 320, 240);
    marker.setGeometry(region);
    marker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&marker));
    // Painted on the screen, not only mapped.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage pixel = marker.screen()
                                     ->grabWindow(0, region.center().x(), region.center().y(), 1, 1)
                                     .toImage();
            return !pixel.isNull() && pixel.pixelColor(0, 0) == shade;
        },
        5000));

    for (const QSize size : {region.size(), QSize(160, 120)}) {
        SCOPED_TRACE(size.width());
        Recording recording;
        ContentFilter filter = mainScreen();
        filter.sourceGeometry = region;
        recording.start(filter, configuration(size.width(), size.height(), false, false));
        recording.recordFor(1000);

        EXPECT_EQ(capture::streamsOf(capture::probe(recording.path), "video")[0]["width"].toInt(),
                  size.width());
        const auto colour = capture::meanColour(recording.path, 0.5);
        ASSERT_TRUE(colour);
        EXPECT_NEAR((*colour)[0], shade.red(), 6);
        EXPECT_NEAR((*colour)[1], shade.green(), 6);
        EXPECT_NEAR((*colour)[2], shade.blue(), 6);
    }
}

// The screen is grabbed at a steady pace, but a grab that shows the same picture as the last
// one is not encoded again: a still screen costs a frame a second (so the picture still runs
// the length of the recording), a moving one keeps every frame.
TEST(GstCaptureStream, AStillScreenIsEncodedOnceASecondAMovingOneEveryFrame) {
    ensureScene();
    struct Case {
        const char* name;
        QRect region;
        bool moving;
    };
    // The snow window is at the top left; the root window far from it stays black.
    for (const Case& area : {Case{"snow", QRect(0, 0, 320, 180), true},
                             Case{"still", QRect(1400, 800, 320, 180), false}}) {
        SCOPED_TRACE(area.name);
        Recording recording;
        ContentFilter filter = mainScreen();
        filter.sourceGeometry = area.region;
        recording.start(filter, configuration(320, 180, false, false));
        recording.recordFor(3000);

        const std::vector<double> frames = capture::packetTimes(recording.path, "v");
        ASSERT_FALSE(frames.empty());
        EXPECT_GT(frames.back(), 2.0) << "the picture ends before the recording";
        const double seconds = frames.back() - frames.front();
        if (area.moving) {
            EXPECT_GE(double(frames.size()), seconds * 30 / 2);
        } else {
            EXPECT_LE(double(frames.size()), seconds + 2);
            EXPECT_GE(frames.size(), 3u);
        }
    }
}

// The service seeks by keyframe: one comes at least every two seconds of picture (within a
// frame), on a moving screen and on a still one, whose repeated frames are dropped.
TEST(GstCaptureStream, AKeyframeComesAtLeastEveryTwoSecondsMovingOrStill) {
    ensureScene();
    struct Case {
        const char* name;
        QRect region;
    };
    for (const Case& area :
         {Case{"snow", QRect(0, 0, 320, 180)}, Case{"still", QRect(1400, 800, 320, 180)}}) {
        SCOPED_TRACE(area.name);
        Recording recording;
        ContentFilter filter = mainScreen();
        filter.sourceGeometry = area.region;
        recording.start(filter, configuration(320, 180, false, false));
        recording.recordFor(6000);

        const std::vector<capture::Packet> packets = capture::videoPackets(recording.path);
        ASSERT_FALSE(packets.empty());
        EXPECT_GT(packets.back().seconds - packets.front().seconds, 4.0);
        EXPECT_TRUE(packets.front().key) << "the picture does not begin with a keyframe";
        // The longest a frame waits after the last keyframe, the picture's end included.
        double lastKey = packets.front().seconds, longest = 0, at = 0;
        for (const capture::Packet& packet : packets) {
            if (packet.seconds - lastKey > longest) {
                longest = packet.seconds - lastKey;
                at = packet.seconds;
            }
            if (packet.key) {
                lastKey = packet.seconds;
            }
        }
        EXPECT_LE(longest, keyframeSeconds + 1.0 / 30 + 0.01) << "no keyframe before " << at;
    }
}

// A burst of motion (snow, which no encoder can squeeze) stays within the cap: over any second
// no more than the cap and the one second's buffer of the encoder's VBV.
TEST(GstCaptureStream, ABurstOfMotionStaysWithinTheBitrateCap) {
    ensureScene();
    VideoEncoding encoding;
    encoding.allowHardware = false;
    // Low enough that the snow window needs several times as much at the chosen quality.
    encoding.kilobitsPerSecond = 1000;
    Recording recording(encoding);
    recording.start(snowWindow(), configuration(640, 360, false, false));
    recording.recordFor(4000);

    const std::vector<capture::Packet> packets = capture::videoPackets(recording.path);
    ASSERT_GT(packets.size(), 30u);
    constexpr double window = 1.0, bufferSeconds = 1.0;
    const double allowedBits = encoding.kilobitsPerSecond * 1000.0 * (window + bufferSeconds);
    double mostBits = 0;
    for (std::size_t from = 0; from < packets.size(); ++from) {
        double bits = 0;
        for (std::size_t i = from;
             i < packets.size() && packets[i].seconds < packets[from].seconds + window; ++i) {
            bits += 8.0 * double(packets[i].bytes);
        }
        mostBits = std::max(mostBits, bits);
    }
    EXPECT_LE(mostBits, allowedBits);
    // The snow was there to be encoded: the cap, not the picture, held the bitrate down.
    EXPECT_GT(mostBits, encoding.kilobitsPerSecond * 1000.0 * window / 2);
}

TEST(GstCaptureStream, ReleasingARunningStreamKeepsWhatWasWritten) {
    ensureScene();
    Recording recording;
    recording.start(snowWindow(), configuration(640, 360, true, true));
    // Released once the file holds more than a second of both.
    const auto written = [&] {
        const std::vector<double> video = capture::packetTimes(recording.path, "v");
        return !video.empty() && video.back() > 1.0 &&
               !capture::packetTimes(recording.path, "a").empty();
    };
    ASSERT_TRUE(QTest::qWaitFor(written, 30'000));
    recording.stream.reset();
    // Its threads ended with it; what they had posted to this thread arrives now.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(recording.delegate.calls, std::vector{RecordingDelegate::started});
    // Not finished, but playable: the fragments written before the release.
    EXPECT_TRUE(capture::boxesOf(recording.path).contains("moof"));
    EXPECT_TRUE(written());
}

struct StartFailureCase {
    const char* name;
    std::function<void(ContentFilter&, CaptureConfiguration&)> spoil;
    int code;
};

class StartFailures : public ::testing::TestWithParam<StartFailureCase> {};

// A start that cannot succeed throws in the capture domain and tells the delegate nothing; the
// stream can then not be stopped either.
TEST_P(StartFailures, ThrowInTheCaptureDomain) {
    ContentFilter filter = mainScreen();
    CaptureConfiguration settings = configuration(640, 360, true, true);
    GetParam().spoil(filter, settings);
    Recording recording;
    recording.stream =
        recording.capture.createStream(filter, settings, recording.path, &recording.delegate);
    try {
        test::await(recording.stream->startCapture(), std::chrono::seconds(20));
        FAIL() << "the start succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), CaptureErrors::domain);
        EXPECT_EQ(error.code(), GetParam().code);
        EXPECT_FALSE(error.description().isEmpty());
    }
    // A failed start stops the pipeline's threads; what they had posted arrives now.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(recording.delegate.calls.empty());
    try {
        test::await(recording.stream->stopCapture());
        FAIL() << "a stream that never started was stopped";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), CaptureErrors::attemptToStopStreamState);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailures,
    ::testing::Values(StartFailureCase{"missingMicrophone",
                                       [](ContentFilter&, CaptureConfiguration& settings) {
                                           settings.microphoneCaptureDeviceID =
                                               "no_such_microphone";
                                       },
                                       CaptureErrors::failedToStart},
                      StartFailureCase{"displayThatCannotBeOpened",
                                       [](ContentFilter& filter, CaptureConfiguration&) {
                                           filter.displayName = ":4711";
                                       },
                                       CaptureErrors::failedToStart},
                      StartFailureCase{"oddWidth",
                                       [](ContentFilter&, CaptureConfiguration& settings) {
                                           settings.width = 641;
                                       },
                                       CaptureErrors::invalidParameter}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The indexes of the sound server's recording streams of our own client.
QList<int> ourRecordingStreams() {
    QList<int> indexes;
    const QJsonArray outputs =
        QJsonDocument::fromJson(capture::run("pactl", {"-f", "json", "list", "source-outputs"}))
            .array();
    for (const QJsonValue& output : outputs) {
        if (output["properties"]["application.name"].toString() == "Vornic Dededada") {
            indexes.append(output["index"].toInt());
        }
    }
    return indexes;
}

// Has the sound server end a recording stream on its side, as when a device goes away.
void killRecordingStream(int index) {
    const QString socketPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/vornic-cli";
    if (!QFile::exists(socketPath)) {
        capture::run("pactl", {"load-module", "module-cli-protocol-unix",
                               QStringLiteral("socket=%1").arg(socketPath)});
    }
    QLocalSocket cli;
    cli.connectToServer(socketPath);
    ASSERT_TRUE(cli.waitForConnected(3000));
    cli.write(QStringLiteral("kill-source-output %1\n").arg(index).toUtf8());
    ASSERT_TRUE(cli.waitForBytesWritten(3000));
    ASSERT_TRUE(QTest::qWaitFor([index] { return !ourRecordingStreams().contains(index); }, 5000))
        << "the sound server kept the stream";
}

}  // namespace

TEST(GstCaptureStream, ASourceThatStopsEndsTheStreamAndTheFileIsStillFinished) {
    ensureScene();
    Recording recording;
    recording.start(snowWindow(), configuration(640, 360, true, true, "test_mic"));
    ASSERT_TRUE(QTest::qWaitFor([] { return ourRecordingStreams().size() == 2; }, 10'000))
        << "the sound and the microphone";
    QTest::qWait(1500);  // the length of the recording, not a wait for it
    const QList<int> streams = ourRecordingStreams();
    ASSERT_EQ(streams.size(), 2) << "the sound and the microphone";
    killRecordingStream(streams.first());

    ASSERT_TRUE(recording.delegate.waitFor(RecordingDelegate::finished));
    EXPECT_EQ(recording.delegate.calls,
              (std::vector{RecordingDelegate::started, RecordingDelegate::stopped,
                           RecordingDelegate::finished}));
    ASSERT_EQ(recording.delegate.errors.size(), 1u);
    EXPECT_EQ(recording.delegate.errors[0].domain(), CaptureErrors::domain);
    EXPECT_EQ(recording.delegate.errors[0].code(), CaptureErrors::systemStoppedStream);
    EXPECT_FALSE(recording.delegate.errors[0].description().isEmpty());
    EXPECT_FALSE(recording.delegate.offMainThread);
    // A stop after the stream has ended by itself is refused.
    EXPECT_THROW(test::await(recording.stream->stopCapture()), PlatformError);

    expectRegularMp4(recording.path);
    const QJsonObject probed = capture::probe(recording.path);
    ASSERT_EQ(capture::streamsOf(probed, "video").size(), 1);
    ASSERT_EQ(capture::streamsOf(probed, "audio").size(), 1);
    EXPECT_GT(probed["format"]["duration"].toString().toDouble(), 1.0);
}

// --- Recordings in a process of their own: killed, or failing to write -----------------------

namespace {

constexpr const char* childOutputVariable = "VORNIC_CAPTURE_CHILD_OUTPUT";

// Runs this test program as a child that records the snow window into `output` and reports the
// delegate's calls on its standard output, one line each. `prefix` runs it through a shell
// command first (to set limits), the program and its arguments following as "$@".
class RecordingChild {
public:
    explicit RecordingChild(const QString& output, const QString& prefix = QString()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(childOutputVariable, output);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList arguments = {"--gtest_filter=CaptureChild.DISABLED_RecordsAndReports",
                                       "--gtest_also_run_disabled_tests"};
        if (prefix.isEmpty()) {
            process_.start(QCoreApplication::applicationFilePath(), arguments);
        } else {
            process_.start("bash", QStringList{"-c", prefix + "; exec \"$0\" \"$@\"",
                                               QCoreApplication::applicationFilePath()} +
                                       arguments);
        }
    }
    ~RecordingChild() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Waits for a report line that starts with `word`, at most `limitMs`.
    bool waitForReport(const QString& word, int limitMs) {
        QElapsedTimer timer;
        timer.start();
        while (!reported(word)) {
            if (timer.elapsed() > limitMs || process_.state() == QProcess::NotRunning) {
                return reported(word);
            }
            process_.waitForReadyRead(100);
            collect();
        }
        return true;
    }

    bool reported(const QString& word) const {
        return std::any_of(reports_.begin(), reports_.end(),
                           [&](const QString& line) { return line.startsWith(word); });
    }

    QProcess& process() { return process_; }
    const QStringList& reports() {
        collect();
        return reports_;
    }

private:
    void collect() {
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (line.startsWith("report ")) {
                reports_.append(line.mid(7));
            }
        }
    }

    QProcess process_;
    QStringList reports_;
};

void report(const QString& line) {
    std::cout << "report " << line.toStdString() << std::endl;
}

}  // namespace

// The child's side: it records until it is killed or the writer fails, reporting each call.
TEST(CaptureChild, DISABLED_RecordsAndReports) {
    const QString output = qEnvironmentVariable(childOutputVariable);
    if (output.isEmpty()) {
        GTEST_SKIP() << "run by the parent tests only";
    }
    RecordingDelegate delegate;
    GstScreenCapture capture;
    auto stream =
        capture.createStream(snowWindow(), configuration(640, 360, true, true), output, &delegate);
    const auto failedWith = [](const PlatformError& error) {
        return QStringLiteral("failed %1 %2 %3")
            .arg(error.domain())
            .arg(error.code())
            .arg(error.description());
    };
    try {
        test::await(stream->startCapture());
    } catch (const PlatformError& error) {
        // A writer that fails at once may fail the start itself.
        report("startFailed");
        report(failedWith(error));
        return;
    }
    report("started");
    ASSERT_TRUE(delegate.waitFor(RecordingDelegate::failed, 60'000));
    const PlatformError& error = delegate.errors.back();
    report(QStringLiteral("failed %1 %2 %3")
               .arg(error.domain())
               .arg(error.code())
               .arg(error.description()));
    // Released as the model releases it; nothing more may reach the delegate.
    stream.reset();
    // Its threads ended with it; what they had posted to this thread arrives now.
    QCoreApplication::sendPostedEvents();
    report(QStringLiteral("calls %1").arg(delegate.calls.size()));
}

TEST(GstCaptureStream, ARecorderKilledAfterTenSecondsLeavesNineSecondsOfVideoAndSound) {
    ensureScene();
    QTemporaryDir folder;
    const QString path = folder.filePath("killed.mp4");
    RecordingChild child(path);
    ASSERT_TRUE(child.waitForReport("started", 20'000)) << child.reports().join('\n').toStdString();
    QTest::qWait(10'000);
    child.process().kill();
    ASSERT_TRUE(child.process().waitForFinished(5000));
    EXPECT_EQ(child.process().exitStatus(), QProcess::CrashExit);

    // The packets that a player finds in the file, without decoding.
    const std::vector<double> video = capture::packetTimes(path, "v");
    const std::vector<double> audio = capture::packetTimes(path, "a");
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    EXPECT_TRUE(capture::boxesOf(path).contains("moof")) << "not written in fragments";
    EXPECT_GE(video.back(), 9.0);
    EXPECT_GE(audio.back(), 9.0);
    EXPECT_GE(video.size(), 9u * 30 / 5) << "most frames were lost";
    // Every frame decodes, in the file's own time base (its frames come at a variable pace).
    EXPECT_EQ(capture::run("ffmpeg",
                           {"-v", "error", "-i", path, "-fps_mode", "passthrough",
                            "-enc_time_base:v", "-1", "-f", "null", "-"},
                           true),
              "");
}

struct WriterFailureCase {
    const char* name;
    bool tmpfs;                // the output lives on a 1 MiB tmpfs that fills up
    QString limit;             // a shell command run before the child
    int code;                  // GStreamer's resource error code
    const char* text;          // what the user reads
    bool fullAtStart = false;  // the tmpfs is full before the recording starts
};

class WriterFailures : public ::testing::TestWithParam<WriterFailureCase> {};

// A writer that cannot write ends in the failure callback with the writer's own description; the
// process survives, nothing else reaches the delegate, and the fragments written stay playable.
TEST_P(WriterFailures, EndInTheFailureCallbackAndKeepTheFile) {
    const WriterFailureCase& failure = GetParam();
    ensureScene();
    QTemporaryDir folder;
    if (failure.tmpfs) {
        const int mounted =
            QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", folder.path()});
        if (mounted != 0) {
            GTEST_SKIP() << "mounting a tmpfs is not permitted here";
        }
    }
    const auto unmount = qScopeGuard([&] {
        if (failure.tmpfs) {
            QProcess::execute("umount", {folder.path()});
        }
    });
    if (failure.fullAtStart) {
        QFile filler(folder.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    const QString path = folder.filePath("full.mp4");
    RecordingChild child(path, failure.limit);
    if (failure.fullAtStart) {
        // The first write may fail the start, or come just after it: either way the user reads
        // the system's reason in Russian.
        ASSERT_TRUE(child.process().waitForFinished(60'000));
        const QStringList reports = child.reports();
        const auto failed = std::find_if(reports.begin(), reports.end(), [](const QString& line) {
            return line.startsWith("failed ");
        });
        ASSERT_NE(failed, reports.end()) << reports.join('\n').toStdString();
        EXPECT_EQ(failed->section(' ', 3), failure.text) << "the user's sentence";
        return;
    }
    ASSERT_TRUE(child.waitForReport("started", 20'000)) << child.reports().join('\n').toStdString();
    ASSERT_TRUE(child.waitForReport("calls", 40'000)) << child.reports().join('\n').toStdString();
    ASSERT_TRUE(child.process().waitForFinished(10'000));
    EXPECT_EQ(child.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process().exitCode(), 0);

    const QStringList reports = child.reports();
    ASSERT_EQ(reports.size(), 3) << reports.join('\n').toStdString();
    const QStringList failed = reports[1].split(' ');
    ASSERT_GE(failed.size(), 4);
    EXPECT_EQ(failed[1], "gst-resource-error-quark");
    EXPECT_EQ(failed[2].toInt(), failure.code);
    EXPECT_EQ(failed.mid(3).join(' '), failure.text) << "the user's sentence";
    EXPECT_EQ(reports[2], "calls 2") << "started and failed, nothing after";

    ASSERT_TRUE(QFile::exists(path));
    EXPECT_GT(QFileInfo(path).size(), 100'000);
    EXPECT_FALSE(capture::packetTimes(path, "v").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFailures,
    ::testing::Values(
        // GST_RESOURCE_ERROR_NO_SPACE_LEFT: the disk is full.
        WriterFailureCase{"fullDisk", true, QString(), 14, "На диске недостаточно места."},
        WriterFailureCase{"fullDiskAtStart", true, QString(), 14, "На диске недостаточно места.",
                          true},
        // GST_RESOURCE_ERROR_WRITE: the file may not grow (EFBIG once SIGXFSZ is ignored).
        WriterFailureCase{"fileSizeLimit", false, "trap '' XFSZ; ulimit -f 1024", 10,
                          "Файл слишком велик."}),
    [](const auto& info) { return std::string(info.param.name); });
