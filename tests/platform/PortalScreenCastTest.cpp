#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "core/CaptureGeometry.h"
#include "platform/linux/capture/GstScreenCapture.h"
#include "platform/linux/capture/PortalScreenCast.h"
#include "platform/linux/capture/ScreenIdentity.h"
#include "platform/linux/desktop/DesktopSession.h"
#include "support/Await.h"
#include "support/CaptureTestSupport.h"

// The portal picker against tests/tools/fake_portal.py on the private bus of
// tests/env/with-session-bus.sh, one fake per case, scripted by its arguments.
namespace {

// The fake portal of one case, and the calls it received.
class FakePortal {
public:
    explicit FakePortal(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(VORNIC_FAKE_PORTAL)} + arguments);
        ready_ = waitFor([this] { return !calls(QString()).isEmpty(); });
    }
    ~FakePortal() {
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool ready() const { return ready_; }

    // The calls of that name so far ("" is the first line, "ready").
    QList<QJsonObject> calls(const QString& name) {
        while (process_.canReadLine()) {
            lines_.append(QJsonDocument::fromJson(process_.readLine()).object());
        }
        QList<QJsonObject> found;
        for (const QJsonObject& line : lines_) {
            if (line.value("call").toString() == name) {
                found.append(line);
            }
        }
        return found;
    }

    bool waitForCalls(const QString& name, int count = 1) {
        return waitFor([&] { return calls(name).size() >= count; });
    }

    // The desktop ends the session at `path` (the user stopped sharing). The fake sends Closed
    // before its reply, and both reach us in that order, so once the reply is handled here the
    // signal has been handled too.
    bool closeSession(const QString& path) {
        return admin(QStringLiteral("CloseSession"), {QVariant::fromValue(QDBusObjectPath(path))});
    }

    // Returns once everything the fake had to say has been heard here, and the answers to
    // what the picker asked in turn: the fake replies to Settle after its last scripted
    // answer, and a second round trip follows the picker's calls made on hearing them (all on
    // one connection, so in order).
    bool settle() { return admin(QStringLiteral("Settle")) && admin(QStringLiteral("Settle")); }

private:
    bool admin(const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                           QStringLiteral("org.vornic.test.PortalAdmin"), method);
        call.setArguments(arguments);
        QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished,
                         [&answered] { answered = true; });
        return QTest::qWaitFor([&] { return answered; }, 15'000) && !watcher.isError();
    }

    bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(
            [&] {
                process_.waitForReadyRead(10);
                return condition();
            },
            15'000);
    }

    QProcess process_;
    QList<QJsonObject> lines_;
    bool ready_ = false;
};

// What the observers of the picker hear.
struct Outcomes : PickerObserver {
    void pickerDidUpdate(const ContentFilter& filter) override { filters.push_back(filter); }
    void pickerDidCancel() override { ++cancels; }
    void pickerStartDidFail(const PlatformError& error) override { errors.push_back(error); }

    size_t count() const { return filters.size() + size_t(cancels) + errors.size(); }
    bool waitForOne() {
        return QTest::qWaitFor([this] { return count() > 0; }, 15'000);
    }

    std::vector<ContentFilter> filters;
    int cancels = 0;
    std::vector<PlatformError> errors;
};

struct Picker {
    PortalScreenCast portal;
    Outcomes outcomes;

    Picker() {
        portal.addObserver(&outcomes);
        portal.setActive(true);
    }
    ~Picker() { portal.removeObserver(&outcomes); }
};

// The inode of an open descriptor, nothing once it is closed.
std::optional<ino_t> inodeOf(int fd) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return status.st_ino;
}

}  // namespace

TEST(DesktopSession, IsWaylandWhenQtRunsThereOrTheSessionIsAWaylandOne) {
    struct Case {
        QString qt;
        QByteArray display;
        QByteArray session;
        bool wayland;
    };
    for (const Case& c :
         {Case{"wayland", "", "", true}, Case{"wayland-egl", "", "", true},
          Case{"xcb", "wayland-0", "wayland", true}, Case{"xcb", "wayland-0", "x11", false},
          Case{"xcb", "", "wayland", false}, Case{"offscreen", "", "", false}}) {
        EXPECT_EQ(isWaylandSession(c.qt, c.display, c.session), c.wayland)
            << c.qt.toStdString() << " " << c.display.toStdString() << " "
            << c.session.toStdString();
    }
}

struct OutcomeCase {
    const char* name;
    QStringList arguments;
    enum { chosen, failed } outcome;
    int code;          // of a failure
    bool sessionEnds;  // a session was made and must be closed
};

class PortalOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// One outcome per choice; a choice that brings no stream ends its portal session.
TEST_P(PortalOutcomes, ReachTheObserversOnce) {
    const OutcomeCase& expected = GetParam();
    FakePortal fake(expected.arguments);
    ASSERT_TRUE(fake.ready());
    Picker picker;
    picker.portal.present();
    ASSERT_TRUE(picker.outcomes.waitForOne());
    ASSERT_TRUE(fake.settle());
    EXPECT_EQ(picker.outcomes.count(), 1u);
    switch (expected.outcome) {
        case OutcomeCase::chosen:
            ASSERT_EQ(picker.outcomes.filters.size(), 1u);
            EXPECT_EQ(picker.outcomes.filters[0].pipewireNode, 42);
            EXPECT_TRUE(picker.outcomes.filters[0].pipewireFd);
            EXPECT_TRUE(fake.calls("Session.Close").isEmpty()) << "the stream's session ended";
            break;
        case OutcomeCase::failed:
            ASSERT_EQ(picker.outcomes.errors.size(), 1u);
            EXPECT_EQ(picker.outcomes.errors[0].domain(), CaptureErrors::domain);
            EXPECT_EQ(picker.outcomes.errors[0].code(), expected.code);
            EXPECT_FALSE(picker.outcomes.errors[0].description().isEmpty());
            break;
    }
    if (expected.sessionEnds) {
        EXPECT_TRUE(fake.waitForCalls("Session.Close")) << "a session without a stream stayed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalOutcomes,
    ::testing::Values(
        // A choice and a closed dialog on today's portal are GNOME's own (GnomeScreenCast);
        // here what it cannot show. Request objects named by the portal instead of from our
        // token:
        OutcomeCase{"chosenOnAnOlderPortal", {"--legacy-handles"}, OutcomeCase::chosen, 0, false},
        OutcomeCase{"refused",
                    {"--start-response", "2"},
                    OutcomeCase::failed,
                    CaptureErrors::userDeclined,
                    true},
        OutcomeCase{"portalError",
                    {"--create-error", "org.freedesktop.DBus.Error.AccessDenied"},
                    OutcomeCase::failed,
                    CaptureErrors::failedToStart,
                    false},
        OutcomeCase{
            "noSize", {"--size", ""}, OutcomeCase::failed, CaptureErrors::failedToStart, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct CursorCase {
    const char* name;
    QStringList arguments;
    std::optional<int> cursorMode;
};

class PortalSources : public ::testing::TestWithParam<CursorCase> {};

// One monitor, never several; the cursor drawn into the frames whenever the portal can.
TEST_P(PortalSources, AskForOneMonitorWithTheCursorWhenOffered) {
    FakePortal fake(GetParam().arguments);
    ASSERT_TRUE(fake.ready());
    Picker picker;
    picker.portal.present();
    ASSERT_TRUE(picker.outcomes.waitForOne());

    const QList<QJsonObject> selected = fake.calls("SelectSources");
    ASSERT_EQ(selected.size(), 1);
    const QJsonObject options = selected[0]["options"].toObject();
    EXPECT_EQ(options["types"].toInt(), 1);
    EXPECT_EQ(options["multiple"], QJsonValue(false));
    if (GetParam().cursorMode) {
        EXPECT_EQ(options["cursor_mode"].toInt(), *GetParam().cursorMode);
    } else {
        EXPECT_FALSE(options.contains("cursor_mode"));
    }
    // Every step on the session that CreateSession made, under our own tokens.
    const QString session =
        fake.calls("CreateSession")[0]["options"].toObject()["session_handle_token"].toString();
    EXPECT_TRUE(selected[0]["session"].toString().endsWith("/" + session));
    EXPECT_EQ(fake.calls("Start")[0]["session"], selected[0]["session"]);
    EXPECT_EQ(fake.calls("OpenPipeWireRemote")[0]["session"], selected[0]["session"]);
    // The recording watches that session for its end.
    ASSERT_EQ(picker.outcomes.filters.size(), 1u);
    EXPECT_EQ(picker.outcomes.filters[0].portalSession, selected[0]["session"].toString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalSources,
    ::testing::Values(CursorCase{"allCursorModes", {"--cursor-modes", "7"}, 2},
                      CursorCase{"hiddenCursorOnly", {"--cursor-modes", "1"}, std::nullopt},
                      CursorCase{"portalWithoutCursorModes", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortalScreenCast, TheFilterNamesTheMonitorThatQtListsAndOtherwiseTheStream) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->geometry();
    struct Case {
        QStringList arguments;
        quint32 displayID;
        QSizeF points;
    };
    const QString size = QStringLiteral("%1x%2").arg(area.width()).arg(area.height());
    const QString position = QStringLiteral("%1,%2").arg(area.x()).arg(area.y());
    for (const Case& c :
         {Case{{"--size", size, "--position", position}, displayIdOf(screen), area.size()},
          Case{{"--size", size}, displayIdOf(screen), area.size()},
          Case{{"--size", "1000x500", "--node", "7"}, 0x8000'0007u, {1000, 500}}}) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        FakePortal fake(c.arguments);
        ASSERT_TRUE(fake.ready());
        Picker picker;
        picker.portal.present();
        ASSERT_TRUE(picker.outcomes.waitForOne());
        ASSERT_EQ(picker.outcomes.filters.size(), 1u);
        const ContentFilter& filter = picker.outcomes.filters[0];
        EXPECT_EQ(filter.displayID, c.displayID);
        EXPECT_EQ(filter.contentRect, QRectF(QPointF(0, 0), c.points));
        EXPECT_GT(filter.pointPixelScale, 0.0);
    }
}

TEST(PortalScreenCast, TheSessionEndsWhenThePickerIsMadeInactiveAndTheDescriptorWithTheFilter) {
    FakePortal fake({});
    ASSERT_TRUE(fake.ready());
    Picker picker;
    picker.portal.present();
    ASSERT_TRUE(picker.outcomes.waitForOne());
    ASSERT_EQ(picker.outcomes.filters.size(), 1u);
    const int fd = picker.outcomes.filters[0].pipewireFd->get();
    const std::optional<ino_t> socket = inodeOf(fd);
    ASSERT_TRUE(socket);

    // The recording has ended.
    picker.portal.setActive(false);
    ASSERT_TRUE(fake.waitForCalls("Session.Close"));
    EXPECT_EQ(fake.calls("Session.Close")[0]["path"], fake.calls("Start")[0]["session"]);
    EXPECT_EQ(inodeOf(fd), socket) << "closed while a filter still holds it";

    picker.outcomes.filters.clear();
    EXPECT_NE(inodeOf(fd), socket) << "the descriptor outlived the last filter";
}

TEST(PortalScreenCast, ANewChoiceReplacesAPendingOneAndOnlyItsOutcomeIsHeard) {
    // The first dialog stays open; the second is answered.
    FakePortal fake({"--start-response", "none,0"});
    ASSERT_TRUE(fake.ready());
    Picker picker;
    picker.portal.present();
    ASSERT_TRUE(fake.waitForCalls("Start"));
    const QJsonValue first = fake.calls("Start")[0]["session"];

    picker.portal.present();
    ASSERT_TRUE(picker.outcomes.waitForOne());
    ASSERT_TRUE(fake.settle());
    EXPECT_EQ(picker.outcomes.filters.size(), 1u);
    EXPECT_EQ(picker.outcomes.count(), 1u);
    ASSERT_EQ(fake.calls("Start").size(), 2);
    EXPECT_NE(fake.calls("Start")[1]["session"], first);
    ASSERT_TRUE(fake.waitForCalls("Session.Close"));
    EXPECT_EQ(fake.calls("Session.Close")[0]["path"], first) << "the first session stayed";
    EXPECT_EQ(fake.calls("Request.Close").size(), 1) << "the first dialog stayed";
    EXPECT_EQ(fake.calls("Session.Close").size(), 1) << "the chosen stream's session ended";
}

struct AvailabilityCase {
    const char* name;
    std::optional<QStringList> fake;  // no portal at all when absent
    bool available;
};

class PortalAvailability : public ::testing::TestWithParam<AvailabilityCase> {};

// The capture's preflight in a Wayland session is "the portal can share a monitor"; the display
// list is refused there, so that a recording asks through the portal.
TEST_P(PortalAvailability, DecidesThePreflight) {
    std::optional<FakePortal> fake;
    if (GetParam().fake) {
        fake.emplace(*GetParam().fake);
        ASSERT_TRUE(fake->ready());
    }
    EXPECT_EQ(PortalScreenCast::available(QDBusConnection::sessionBus()), GetParam().available);
    GstScreenCapture capture(GstScreenCapture::Source::portal);
    EXPECT_EQ(capture.preflight(), GetParam().available);
    try {
        test::await(capture.shareableDisplays());
        ADD_FAILURE() << "a display list in a portal session";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), CaptureErrors::domain);
        EXPECT_EQ(error.code(), CaptureErrors::noDisplayList);
    }
    if (!GetParam().fake) {
        Picker picker;
        picker.portal.present();
        ASSERT_TRUE(picker.outcomes.waitForOne());
        ASSERT_EQ(picker.outcomes.errors.size(), 1u);
        EXPECT_EQ(picker.outcomes.errors[0].domain(), CaptureErrors::domain);
        EXPECT_EQ(picker.outcomes.errors[0].code(), CaptureErrors::failedToStart);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalAvailability,
    ::testing::Values(AvailabilityCase{"absent", std::nullopt, false},
                      AvailabilityCase{"monitorsOffered", QStringList{}, true},
                      AvailabilityCase{"windowsOnly", QStringList{"--source-types", "2"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole road on a real PipeWire (tests/env/with-pipewire.sh): the portal hands over a
// connection to the PipeWire socket and the node of a test picture of one colour, and the stream
// of that choice is ready to record into a file of a temporary folder.
class PortalRecording : public ::testing::Test {
protected:
    void SetUp() override {
        const QString node = qEnvironmentVariable("VORNIC_PIPEWIRE_NODE");
        if (node.isEmpty()) {
            GTEST_SKIP() << "runs beside the PipeWire of tests/env/with-pipewire.sh";
        }
        fake.emplace(QStringList{"--node", node, "--size", "640x360", "--pipewire-socket",
                                 qEnvironmentVariable("VORNIC_PIPEWIRE_SOCKET")});
        ASSERT_TRUE(fake->ready());
        picker.portal.present();
        ASSERT_TRUE(picker.outcomes.waitForOne());
        ASSERT_EQ(picker.outcomes.filters.size(), 1u);
        filter = picker.outcomes.filters[0];
        picker.outcomes.filters.clear();

        CaptureConfiguration configuration;
        const QSize size = capturePixelSize(filter.contentRect.width(), filter.contentRect.height(),
                                            filter.pointPixelScale);
        configuration.width = size.width();
        configuration.height = size.height();
        stream = capture.createStream(filter, configuration, path, &delegate);
    }

    // Starts the recording and waits until its first fragment is in the file.
    void record() {
        test::await(stream->startCapture());
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return capture::boxesOf(path).contains("moof"); }, 15'000));
    }

    // A file that a player opens: one H.264 track of the stream's size with some frames.
    void expectPlayable(int minimumFrames) {
        const QList<QJsonObject> video = capture::streamsOf(capture::probe(path), "video");
        ASSERT_EQ(video.size(), 1);
        EXPECT_EQ(video[0]["codec_name"].toString(), "h264");
        EXPECT_EQ(video[0]["width"].toInt(), 640);
        EXPECT_EQ(video[0]["height"].toInt(), 360);
        EXPECT_GE(video[0]["nb_frames"].toString().toInt(), minimumFrames);
    }

    std::optional<FakePortal> fake;
    Picker picker;
    ContentFilter filter;
    QTemporaryDir folder;
    const QString path = folder.filePath("portal.mp4");
    capture::RecordingDelegate delegate;
    GstScreenCapture capture{GstScreenCapture::Source::portal};
    std::unique_ptr<CaptureStream> stream;
};

using Call = capture::RecordingDelegate::Call;

// The recording of that stream is an H.264 MP4 of the test picture.
TEST_F(PortalRecording, RecordsTheStreamThatThePortalHandsOver) {
    test::await(stream->startCapture());
    QTest::qWait(2000);
    test::await(stream->stopCapture());
    ASSERT_TRUE(delegate.waitFor(Call::finished));
    picker.portal.setActive(false);

    expectPlayable(10);
    // The producer's colour (tests/env/with-pipewire.sh), within the encoder's error.
    const auto colour = capture::meanColour(path, 0.5);
    ASSERT_TRUE(colour);
    EXPECT_NEAR((*colour)[0], 40, 8);
    EXPECT_NEAR((*colour)[1], 160, 8);
    EXPECT_NEAR((*colour)[2], 200, 8);
}

// The fake's picture goes on after the session ends, as a frozen one may on a real desktop: only
// the portal's Closed can stop this recording.
TEST_F(PortalRecording, TheDesktopEndingTheSessionStopsTheRecordingAndKeepsTheFile) {
    record();
    ASSERT_TRUE(fake->closeSession(filter.portalSession));
    ASSERT_TRUE(delegate.waitFor(Call::finished, 15'000));
    EXPECT_EQ(delegate.calls, (std::vector{Call::started, Call::stopped, Call::finished}));
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0].domain(), CaptureErrors::domain);
    EXPECT_EQ(delegate.errors[0].code(), CaptureErrors::systemStoppedStream);
    EXPECT_FALSE(delegate.errors[0].description().isEmpty());
    expectPlayable(1);
}

struct IgnoredCloseCase {
    const char* name;
    enum { anotherSession, whileWeStop, afterOurClose } when;
};

class PortalRecordingKeeps : public PortalRecording,
                             public ::testing::WithParamInterface<IgnoredCloseCase> {};

// Only the end of the recording's own session while it records is a stop by the desktop. Our
// own Close comes once the recording is done; a portal that answers it with Closed, or a Closed
// that reaches a stream already gone, changes nothing.
TEST_P(PortalRecordingKeeps, ItsOwnEndWhenASessionClosesThatDoesNotStopIt) {
    record();
    switch (GetParam().when) {
        case IgnoredCloseCase::anotherSession:
            ASSERT_TRUE(fake->closeSession("/org/freedesktop/portal/desktop/session/1_99/other"));
            EXPECT_EQ(delegate.calls, std::vector{Call::started});
            test::await(stream->stopCapture());
            break;
        case IgnoredCloseCase::whileWeStop:
            test::await(stream->stopCapture());
            ASSERT_TRUE(fake->closeSession(filter.portalSession));
            break;
        case IgnoredCloseCase::afterOurClose:
            test::await(stream->stopCapture());
            ASSERT_TRUE(delegate.waitFor(Call::finished, 15'000));
            picker.portal.setActive(false);
            ASSERT_TRUE(fake->waitForCalls("Session.Close"));
            ASSERT_TRUE(fake->closeSession(filter.portalSession));
            stream.reset();
            ASSERT_TRUE(fake->closeSession(filter.portalSession));
            break;
    }
    ASSERT_TRUE(delegate.waitFor(Call::finished, 15'000));
    EXPECT_EQ(delegate.calls, (std::vector{Call::started, Call::finished}));
    expectPlayable(1);
}

INSTANTIATE_TEST_SUITE_P(
    PortalRecording, PortalRecordingKeeps,
    ::testing::Values(IgnoredCloseCase{"anotherSession", IgnoredCloseCase::anotherSession},
                      IgnoredCloseCase{"whileWeStop", IgnoredCloseCase::whileWeStop},
                      IgnoredCloseCase{"afterOurClose", IgnoredCloseCase::afterOurClose}),
    [](const auto& info) { return std::string(info.param.name); });
