#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <optional>

#include <gst/gst.h>

#include "core/CaptureGeometry.h"
#include "platform/linux/capture/GstScreenCapture.h"
#include "platform/linux/capture/PortalScreenCast.h"
#include "support/Await.h"
#include "support/CaptureTestSupport.h"

// The portal picker against a real GNOME on Wayland (tests/env/with-gnome-wayland.sh): the
// desktop portal with GNOME's backend, its "Screen Share" dialog answered through the
// accessibility bus by tests/tools/gnome_dialog.py as a user would, and its permission store.
namespace {

constexpr int waitMs = 30'000;

// What the observers of the picker hear.
struct Outcomes : PickerObserver {
    void pickerDidUpdate(const ContentFilter& filter) override { filters.push_back(filter); }
    void pickerDidCancel() override { ++cancels; }
    void pickerStartDidFail(const PlatformError& error) override { errors.push_back(error); }

    size_t count() const { return filters.size() + size_t(cancels) + errors.size(); }

    std::vector<ContentFilter> filters;
    int cancels = 0;
    std::vector<PlatformError> errors;
};

// The user in front of the dialog: answers the next one, and reports whether one came.
class DialogUser {
public:
    explicit DialogUser(const QString& answer) {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {qEnvironmentVariable("VORNIC_GNOME_DIALOG"), answer,
                        QStringLiteral("--timeout"), QString::number(waitMs / 1000)});
    }
    ~DialogUser() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    // Whether the dialog came and was answered.
    bool answered() {
        const bool ended = QTest::qWaitFor(
            [this] { return process_.state() == QProcess::NotRunning; }, waitMs + 5000);
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

// One choice through the portal, the way the recorder makes it: with the memory it is given.
struct Choice {
    Outcomes outcomes;
    PortalScreenCast portal;

    Choice(bool remember, const QString& token) {
        portal.addObserver(&outcomes);
        portal.setActive(true);
        portal.setRemembered(remember, token);
        portal.present();
    }
    ~Choice() {
        // Ends the portal session, and a dialog that no test answered with it.
        portal.setActive(false);
        portal.removeObserver(&outcomes);
    }

    bool done() {
        return QTest::qWaitFor([this] { return outcomes.count() > 0; }, waitMs);
    }
    // The chosen stream, or nothing; a dialog still open (a start that should not have asked) is
    // cancelled, so that the portal's backend does not crash on it.
    std::optional<ContentFilter> chosen() {
        if (!done()) {
            DialogUser closing(QStringLiteral("cancel"));
            if (closing.answered()) {
                done();  // the cancellation reaches us before the session is closed
            }
            return std::nullopt;
        }
        if (outcomes.filters.size() != 1 || outcomes.count() != 1) {
            return std::nullopt;
        }
        return outcomes.filters[0];
    }
};

// A first choice through the dialog, remembered by the desktop; its session is closed again.
std::optional<ContentFilter> rememberedChoice() {
    DialogUser user(QStringLiteral("share"));
    Choice choice(true, QString());
    const std::optional<ContentFilter> filter = choice.chosen();
    EXPECT_TRUE(user.answered()) << "the first choice did not show the dialog";
    EXPECT_TRUE(filter);
    EXPECT_FALSE(filter && filter->restoreToken.isEmpty()) << "no token for a remembered choice";
    return filter;
}

// Whether the portal has ended the session at `path`: it keeps the choice it remembers up to
// date until then.
bool sessionEnded(const QString& path) {
    return QTest::qWaitFor(
        [&path] {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"), path,
                QStringLiteral("org.freedesktop.DBus.Introspectable"),
                QStringLiteral("Introspect"));
            const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
            return reply.type() == QDBusMessage::ErrorMessage ||
                   !reply.arguments().value(0).toString().contains(
                       QStringLiteral("org.freedesktop.portal.Session"));
        },
        waitMs);
}

// Revokes a remembered choice in the desktop's permission store, as its settings do.
bool revoke(const QString& token) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Delete"));
    call.setArguments({QStringLiteral("screencast"), token});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The frames the compositor hands to the recording, as PipeWire's GStreamer source reports each
// one it takes in.
class DeliveredFrames {
public:
    DeliveredFrames() {
        gst_init(nullptr, nullptr);
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_for_name("pipewiresrc", GST_LEVEL_LOG);
        gst_debug_add_log_function(&DeliveredFrames::heard, this, nullptr);
    }
    ~DeliveredFrames() {
        gst_debug_remove_log_function_by_data(this);
        gst_debug_unset_threshold_for_name("pipewiresrc");
    }
    int count() const { return count_; }

private:
    static void heard(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint,
                      GObject*, GstDebugMessage* message, gpointer self) {
        if (qstrcmp(gst_debug_category_get_name(category), "pipewiresrc") == 0 &&
            QByteArray(gst_debug_message_get(message)).startsWith("got new buffer")) {
            ++static_cast<DeliveredFrames*>(self)->count_;
        }
    }

    std::atomic<int> count_{0};
};

// One recording of the chosen monitor into `path`, in the product's settings.
std::unique_ptr<CaptureStream> recording(const ContentFilter& filter, const QString& path,
                                         capture::RecordingDelegate* delegate) {
    CaptureConfiguration configuration;
    const QSize size = capturePixelSize(filter.contentRect.width(), filter.contentRect.height(),
                                        filter.pointPixelScale);
    configuration.width = size.width();
    configuration.height = size.height();
    static GstScreenCapture capture(GstScreenCapture::Source::portal);
    return capture.createStream(filter, configuration, path, delegate);
}

class GnomeScreenCast : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("VORNIC_GNOME_DIALOG").isEmpty()) {
            GTEST_SKIP() << "runs inside tests/env/with-gnome-wayland.sh";
        }
        ASSERT_TRUE(PortalScreenCast::available(QDBusConnection::sessionBus()));
    }
};

// A recording of the monitor shared through the dialog (not remembered), ready to start.
class GnomeRecording : public GnomeScreenCast {
protected:
    void SetUp() override {
        GnomeScreenCast::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        DialogUser user(QStringLiteral("share"));
        choice.emplace(false, QString());
        const std::optional<ContentFilter> filter = choice->chosen();
        ASSERT_TRUE(user.answered());
        ASSERT_TRUE(filter);
        stream = recording(*filter, path, &delegate);
    }

    std::optional<Choice> choice;
    QTemporaryDir folder;
    const QString path = folder.filePath("recording.mp4");
    capture::RecordingDelegate delegate;
    std::unique_ptr<CaptureStream> stream;
};

}  // namespace

TEST_F(GnomeScreenCast, TheFirstChoiceAsksAndTheNextOneIsGrantedByItsToken) {
    const std::optional<ContentFilter> first = rememberedChoice();
    ASSERT_TRUE(first);

    Choice again(true, first->restoreToken);
    const std::optional<ContentFilter> filter = again.chosen();
    ASSERT_TRUE(filter) << "the remembered choice asked again";
    EXPECT_GT(filter->pipewireNode, 0);
    EXPECT_TRUE(filter->pipewireFd);
    EXPECT_EQ(filter->contentRect, QRectF(0, 0, 1920, 1080));
    EXPECT_FALSE(filter->restoreToken.isEmpty()) << "no token for the start after";
}

TEST_F(GnomeScreenCast, ARevokedTokenAsksAgain) {
    const std::optional<ContentFilter> first = rememberedChoice();
    ASSERT_TRUE(first);
    ASSERT_TRUE(sessionEnded(first->portalSession));
    ASSERT_TRUE(revoke(first->restoreToken));

    DialogUser user(QStringLiteral("share"));
    Choice again(true, first->restoreToken);
    EXPECT_TRUE(again.chosen());
    EXPECT_TRUE(user.answered()) << "a revoked token was honoured";
}

TEST_F(GnomeScreenCast, AChoiceNotToBeRememberedGetsNoToken) {
    DialogUser user(QStringLiteral("share"));
    Choice choice(false, QStringLiteral("ignored"));
    const std::optional<ContentFilter> filter = choice.chosen();
    EXPECT_TRUE(user.answered());
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->restoreToken.isEmpty());
}

TEST_F(GnomeScreenCast, CancelInTheDialogCancelsTheChoice) {
    DialogUser user(QStringLiteral("cancel"));
    Choice choice(true, QString());
    ASSERT_TRUE(choice.done());
    EXPECT_TRUE(user.answered());
    EXPECT_EQ(choice.outcomes.cancels, 1);
    EXPECT_EQ(choice.outcomes.count(), 1u);
}

// Nothing on the virtual monitor moves: the compositor sends the picture once and then nothing.
// The recording still lasts from start to stop, at a frame a second.
TEST_F(GnomeRecording, AStillScreenIsRecordedWholeAtAFrameASecond) {
    // The recording runs from the request to start (the file may begin a little later, with the
    // first picture) to the request to stop.
    QElapsedTimer sinceStart;
    sinceStart.start();
    test::await(stream->startCapture());
    QElapsedTimer sinceStarted;
    sinceStarted.start();
    // The length of the recording is what is tested, not a wait for something to happen.
    QTest::qWait(10'000);
    const double atMost = double(sinceStart.elapsed()) / 1000;
    const double atLeast = double(sinceStarted.elapsed()) / 1000;
    test::await(stream->stopCapture());
    ASSERT_TRUE(delegate.waitFor(capture::RecordingDelegate::finished));

    const QJsonObject probed = capture::probe(path);
    const QList<QJsonObject> video = capture::streamsOf(probed, "video");
    ASSERT_EQ(video.size(), 1) << "no playable video";
    EXPECT_EQ(video[0]["width"].toInt(), 1920);
    const std::vector<double> frames = capture::packetTimes(path, "v");
    SCOPED_TRACE(::testing::PrintToString(frames));
    const double length = probed["format"].toObject()["duration"].toString().toDouble();
    EXPECT_GE(length, atLeast - 0.5) << "the picture does not last until the stop";
    EXPECT_LE(length, atMost + 0.5);
    // A frame a second, not a copy at every frame of the rate.
    EXPECT_GE(frames.size(), size_t(atLeast) - 1) << "the picture does not last";
    EXPECT_LE(frames.size(), size_t(atMost) + 2) << "copies of a still picture were encoded";
}

// A Wayland client plays snow at 30 frames a second: every frame the compositor sends while it
// moves is in the file, however irregularly the compositor sends them.
TEST_F(GnomeRecording, AMovingScreenIsRecordedFrameForFrame) {
    capture::Background snow(
        {"gst-launch-1.0", "-q", "videotestsrc", "pattern=snow", "is-live=true", "!",
         "video/x-raw,width=640,height=360,framerate=30/1", "!", "waylandsink"});
    DeliveredFrames delivered;
    test::await(stream->startCapture());
    // Far more frames than a still screen's one a second: the snow is on the screen.
    constexpr int enough = 150;
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.count() >= enough; }, 120'000))
        << "the compositor sent " << delivered.count() << " frames";
    test::await(stream->stopCapture());
    ASSERT_TRUE(delegate.waitFor(capture::RecordingDelegate::finished));

    const size_t frames = capture::packetTimes(path, "v").size();
    const int sent = delivered.count();
    EXPECT_GE(frames * 100, size_t(sent) * 99) << frames << " of " << sent << " frames recorded";
    // No copies; one at most, the picture the source sends again when the stream waits.
    EXPECT_LE(frames, size_t(sent) + 1) << frames << " recorded, " << sent << " sent";
}
