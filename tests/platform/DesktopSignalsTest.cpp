#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/Impostors.h"
#include "support/QtPrinters.h"
#include "support/X11TestWindows.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "detect/MacSignals.h"
#include "platform/linux/audio/PulseAudioProcesses.h"
#include "platform/linux/audio/PulseConnection.h"
#include "platform/linux/desktop/ApplicationIdentity.h"
#include "platform/linux/desktop/EwmhWindowList.h"
#include "platform/linux/desktop/ProcProcess.h"
#include "platform/linux/desktop/ProcRunningApplications.h"

// Runs on a private X display managed by Openbox, beside a private sound server
// (tests/env/with-xvfb.sh, with-openbox.sh, with-pulse.sh): the sinks "speakers" and
// "mic_feed" and the microphone "test_mic".

namespace {

using Hints = X11TestWindows::Hints;

constexpr int limitMs = 5000;

std::optional<EwmhWindow> findWindow(const QList<EwmhWindow>& windows, xcb_window_t id) {
    for (const EwmhWindow& window : windows) {
        if (window.id == id) {
            return window;
        }
    }
    return std::nullopt;
}

class DesktopSignals : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x.ready()) << "no X display"; }

    // Waits until the window manager lists every one of `ids`.
    QList<EwmhWindow> listed(const QList<xcb_window_t>& ids) {
        QList<EwmhWindow> windows;
        const bool all = QTest::qWaitFor(
            [&] {
                windows = windowList->clientWindows();
                return std::all_of(ids.begin(), ids.end(),
                                   [&](xcb_window_t id) { return findWindow(windows, id); });
            },
            limitMs);
        EXPECT_TRUE(all) << "the window manager did not list the test's windows";
        return windows;
    }

    SignalSources sources() {
        SignalSources sources;
        sources.windowList = windowList;
        sources.runningApplications = applications;
        sources.audioProcesses = std::make_shared<PulseAudioProcesses>();
        return sources;
    }

    X11TestWindows x;
    Impostors impostors;
    std::shared_ptr<EwmhWindowList> windowList = std::make_shared<EwmhWindowList>();
    std::shared_ptr<ProcRunningApplications> applications =
        std::make_shared<ProcRunningApplications>();

    // A list whose kept names are checked again only when the test moves `now` on.
    static constexpr std::chrono::seconds recheck{5};
    std::chrono::steady_clock::time_point now;
    ProcRunningApplications clocked{[] { return std::nullopt; }, recheck, [this] { return now; }};

    // The bundle identifier `clocked` lists `id` with, "gone" when it is not listed.
    QString listedBundle(qint64 id) {
        for (const RunningApplication& application : clocked.runningApplications()) {
            if (application.processID == id) {
                return application.bundleID;
            }
        }
        return "gone";
    }
};

}  // namespace

TEST_F(DesktopSignals, ListsWindowsWithTitleProcessAndClassFrontToBack) {
    const xcb_window_t modern = x.create(Hints()
                                             .title("Встреча — Chromium")
                                             .legacyTitle("fallback")
                                             .pid(4242)
                                             .windowClass("chromium", "Chromium"));
    const xcb_window_t legacy = x.create(Hints().legacyTitle("Caf\u00e9 notes"));
    const QList<EwmhWindow> windows = listed({modern, legacy});

    const EwmhWindow first = *findWindow(windows, modern);
    EXPECT_EQ(first.record, (WindowRecord{0, 4242, "Встреча — Chromium"}));
    EXPECT_EQ(first.instance, "chromium");
    EXPECT_EQ(first.className, "Chromium");
    // Without _NET_WM_NAME the title is WM_NAME; without _NET_WM_PID the owner is unknown.
    EXPECT_EQ(findWindow(windows, legacy)->record, (WindowRecord{0, std::nullopt, "Café notes"}));

    // The window mapped last is on top.
    const auto position = [&](xcb_window_t id) {
        return std::find_if(windows.begin(), windows.end(),
                            [&](const EwmhWindow& window) { return window.id == id; }) -
               windows.begin();
    };
    EXPECT_LT(position(legacy), position(modern));
    EXPECT_EQ(windowList->windows().size(), windows.size());
}

TEST_F(DesktopSignals, WindowTypesGiveLayers) {
    struct Row {
        const char* name;
        X11TestWindows::WindowType type;
        std::optional<qint64> layer;  // nothing: left out
    };
    const Row rows[] = {
        {"untyped", nullptr, 0},
        {"normal", &xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_NORMAL, 0},
        {"dialog", &xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_DIALOG, 0},
        {"utility", &xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_UTILITY, 3},
        {"dock", &xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_DOCK, 20},
        {"menu", &xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_MENU, 101},
        {"notification", &xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_NOTIFICATION, 23},
        {"desktop", &xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_DESKTOP, std::nullopt},
    };
    QList<xcb_window_t> ids;
    for (const Row& row : rows) {
        ids.append(x.create(Hints().title(row.name).kind(row.type)));
    }
    // The window manager lists every kind; the desktop is then known to be left out.
    const xcb_window_t last = x.create(Hints().title("last"));
    const QList<EwmhWindow> windows = listed({last, ids.first()});
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto window = findWindow(windows, ids[i]);
        EXPECT_EQ(window ? window->record.layer : std::nullopt, rows[i].layer) << rows[i].name;
    }
}

TEST_F(DesktopSignals, ActiveApplicationOwnsTheActiveWindow) {
    const qint64 zoom = impostors.start("zoom", "/usr/bin/sleep", {"600"});
    const qint64 other = impostors.start("notes", "/usr/bin/sleep", {"600"});
    const xcb_window_t zoomWindow = x.create(Hints().title("Zoom Meeting").pid(zoom));
    const xcb_window_t otherWindow = x.create(Hints().title("Notes").pid(other));
    listed({zoomWindow, otherWindow});
    // The window manager may still be focusing the window mapped last, over the test's request:
    // ask until the activation holds and both readings agree.
    const auto activeOnly = [&](qint64 owner) {
        const auto application = applications->application(owner);
        const auto running = applications->runningApplications();
        return windowList->activeProcessID() == owner && application && application->active &&
               std::count_if(running.begin(), running.end(),
                             [](const RunningApplication& app) { return app.active; }) == 1;
    };
    for (const auto& [window, owner] :
         {std::pair{zoomWindow, zoom}, std::pair{otherWindow, other}}) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                x.activate(window);
                return activeOnly(owner);
            },
            limitMs))
            << owner;
    }
}

TEST_F(DesktopSignals, ProcessesAreNamedThroughTheIdentityTable) {
    const qint64 zoom = impostors.start("zoom", "/usr/bin/sleep", {"600"});
    const qint64 unknown = impostors.start("notes", "/usr/bin/sleep", {"600"});
    // A browser that starts a process of its own binary: that one is its helper. The helper
    // waits on the test's input pipe, so that it ends with its parent.
    const QString browser = impostors.path("chromium");
    const qint64 main = impostors.start("chromium", "/bin/sh",
                                        {"-c", QString("'%1' -c 'read line; :'; :").arg(browser)});
    qint64 helper = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const qint64 id : ProcProcess::ownProcesses()) {
                const auto process = ProcProcess::read(id);
                if (process && process->parent == main && process->clues.binary == "chromium") {
                    helper = id;
                }
            }
            return helper != 0;
        },
        limitMs));

    EXPECT_EQ(applications->application(zoom),
              (RunningApplication{zoom, "us.zoom.xos", "zoom.us"}));
    EXPECT_EQ(applications->application(unknown), (RunningApplication{unknown, "", "notes"}));
    EXPECT_EQ(applications->application(main),
              (RunningApplication{main, "com.google.Chrome", "Chromium"}));
    EXPECT_EQ(applications->application(helper),
              (RunningApplication{helper, "com.google.Chrome.helper", "Chromium"}));
    // Other browsers may run beside the test's.
    QList<qint64> chromes;
    for (const RunningApplication& application : applications->applications("com.google.chrome")) {
        chromes.append(application.processID);
    }
    EXPECT_TRUE(chromes.contains(main));
    EXPECT_FALSE(chromes.contains(helper));
}

// Names are kept between samples while a process stays the same one: one that becomes another
// program (exec) keeps its old name until its next re-check and is named again then, also when
// the new program has the old one's command name, as the browser's launcher script does when it
// becomes the browser.
TEST_F(DesktopSignals, AProcessThatBecomesAnotherProgramIsNamedAgainAtItsRecheck) {
    struct Case {
        const char* name;
        QString starter;  // a shell that waits for the word to exec `program`
        QString program;
        QString before;
        QString after;
    };
    QTemporaryDir folder;
    const QString launcher = folder.filePath("launcher/chromium");
    const QString browser = folder.filePath("browser/chromium");
    const QString slack = impostors.path("slack");
    ASSERT_TRUE(QDir(folder.path()).mkpath("launcher") && QDir(folder.path()).mkpath("browser"));
    ASSERT_TRUE(QFile::copy("/usr/bin/sleep", slack) && QFile::copy("/usr/bin/sleep", browser));
    {
        QFile script(launcher);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nread line < \"$1\"\nexec \"$2\" 600\n");
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const QList<Case> cases{
        {"another name", impostors.path("zoom"), slack, "us.zoom.xos", "com.tinyspeck.slackmacgap"},
        {"the same name", launcher, browser, "", "com.google.Chrome"},
    };
    for (qsizetype index = 0; index < cases.size(); ++index) {
        const Case& each = cases[index];
        SCOPED_TRACE(each.name);
        const QString go = folder.filePath(QString("go-%1").arg(index));
        ASSERT_EQ(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
        const qint64 id =
            each.starter == launcher
                ? impostors.run(launcher, {go, each.program})
                : impostors.start(
                      "zoom", "/bin/sh",
                      {"-c", QString("read line < '%1'; exec '%2' 600").arg(go, each.program)});
        // Right after the exec that started it, a process shows no command line for a moment
        // and would be named after its command name ("chromium" for the launcher).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QFile arguments(QString("/proc/%1/cmdline").arg(id));
                return arguments.open(QIODevice::ReadOnly) && !arguments.readAll().isEmpty();
            },
            limitMs));
        ASSERT_EQ(listedBundle(id), each.before);

        QFile fifo(go);
        ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
        fifo.write("go\n");
        fifo.close();
        const QString program = QFileInfo(each.program).fileName();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto process = ProcProcess::read(id);
                return process && process->clues.binary == program;
            },
            limitMs))
            << "the process did not exec " << program.toStdString();
        now += recheck - std::chrono::milliseconds(1);
        EXPECT_EQ(listedBundle(id), each.before);
        EXPECT_EQ(clocked.application(id)->bundleID, each.before);
        // Each sample a re-check later, in case the first one caught the exec half done.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                now += recheck;
                return listedBundle(id) == each.after;
            },
            limitMs))
            << listedBundle(id).toStdString();
        EXPECT_EQ(clocked.application(id)->bundleID, each.after);
    }
}

// A process not seen before is named on the first sample that lists it, and one that ended is
// no longer listed nor named on the next, however recently it was checked.
TEST_F(DesktopSignals, ProcessesAreNamedWhenTheyStartAndForgottenWhenTheyEnd) {
    QProcess zoom;
    const QString copy = impostors.path("zoom");
    ASSERT_TRUE(QFile::copy("/usr/bin/sleep", copy));
    clocked.runningApplications();  // every process there now is kept

    zoom.start(copy, {"600"});
    ASSERT_TRUE(zoom.waitForStarted(limitMs));
    const qint64 id = zoom.processId();
    EXPECT_EQ(listedBundle(id), "us.zoom.xos");
    const RunningApplication named{id, "us.zoom.xos", "zoom.us"};
    EXPECT_EQ(clocked.application(id), named);

    zoom.kill();
    ASSERT_TRUE(zoom.waitForFinished(limitMs));
    EXPECT_EQ(clocked.application(id), std::nullopt);
    EXPECT_EQ(listedBundle(id), "gone");
    EXPECT_EQ(clocked.application(id), std::nullopt);
}

// Where the active window is, on the root window: the meeting card goes to its screen.
TEST_F(DesktopSignals, TheActiveWindowsFrameIsWhereItIsOnTheDisplay) {
    const xcb_window_t window = x.create(Hints().title("Planning meeting"));
    listed({window});
    x.move(window, 1300, 600);
    x.activate(window);
    std::optional<QRect> frame;
    const bool placed = QTest::qWaitFor(
        [&] {
            frame = windowList->activeWindowFrame();
            return frame && frame->topLeft() == QPoint(1300, 600);
        },
        limitMs);
    ASSERT_TRUE(placed) << (frame ? frame->x() : -1) << "," << (frame ? frame->y() : -1);
    EXPECT_EQ(frame->size(), QSize(320, 200));
}

TEST_F(DesktopSignals, MeetingWindowsAreClassifiedFromTheRealList) {
    const qint64 zoom = impostors.start("zoom", "/usr/bin/sleep", {"600"});
    const qint64 chromium = impostors.start("chromium", "/usr/bin/sleep", {"600"});
    const QList<xcb_window_t> ids{
        x.create(Hints().title("Zoom Meeting").pid(zoom)),
        x.create(Hints().title("Standup meeting | Microsoft Teams - Chromium").pid(chromium)),
        x.create(Hints().title("Inbox - Chromium").pid(chromium)),
        // Not an ordinary window, or of no known application.
        x.create(Hints()
                     .title("Webex meeting - Chromium")
                     .pid(chromium)
                     .kind(&xcb_ewmh_connection_t::_NET_WM_WINDOW_TYPE_UTILITY)),
        x.create(Hints().title("Team meeting").pid(QCoreApplication::applicationPid())),
    };
    listed(ids);
    EXPECT_EQ(MacSignals::windows(sources()), (QSet<QString>{"Zoom", "Microsoft Teams"}));
}

TEST_F(DesktopSignals, RecordingClientsAreInputAndMonitorRecordingsAreNot) {
    const qint64 slack = impostors.start("slack", "/usr/bin/pacat", {"--record", "-d", "test_mic"});
    impostors.start("discord", "/usr/bin/pacat", {"--record", "-d", "speakers.monitor"});
    impostors.start("telegram-desktop", "/usr/bin/pacat", {"--playback", "-d", "speakers"},
                    "/dev/zero");
    const SignalSources real = sources();
    MacSignals::AudioApps apps;
    const bool seen = QTest::qWaitFor(
        [&] {
            apps = MacSignals::audioApps(real);
            return apps.input.contains("com.tinyspeck.slackmacgap") &&
                   apps.output.contains("org.telegram.desktop");
        },
        limitMs);
    ASSERT_TRUE(seen) << "input " << QStringList(apps.input.values()).join(',').toStdString()
                      << " output " << QStringList(apps.output.values()).join(',').toStdString();
    EXPECT_EQ(apps.input, QSet<QString>{"com.tinyspeck.slackmacgap"});
    EXPECT_EQ(apps.output, QSet<QString>{"org.telegram.desktop"});

    // Slack counts while it records, even for an ordinary channel's window.
    listed({x.create(Hints().title("general - Acme - Slack").pid(slack))});
    EXPECT_EQ(MacSignals::windows(real), QSet<QString>{"Slack"});
}

// Another recorder's capture opened by a meeting application's process: a production tool's
// input (media.role "production") and a recording of an output itself (PipeWire marks those
// stream.capture.sink) are no sign of a call.
TEST_F(DesktopSignals, OtherRecordersCapturesAreNoInput) {
    impostors.start("zoom", "/usr/bin/pacat",
                    {"--record", "-d", "test_mic", "--property=media.role=production"});
    impostors.start("teams", "/usr/bin/pacat",
                    {"--record", "-d", "test_mic", "--property=stream.capture.sink=true"});
    impostors.start("slack", "/usr/bin/pacat", {"--record", "-d", "test_mic"});
    const auto connection = PulseConnection::shared();
    const bool allTold = QTest::qWaitFor(
        [&] {
            QSet<QString> recording;
            for (const PulseStream& stream : connection->snapshot().streams) {
                if (stream.kind == PulseStream::Kind::recording) {
                    recording.insert(stream.binary);
                }
            }
            return recording.contains("zoom") && recording.contains("teams") &&
                   recording.contains("slack");
        },
        limitMs);
    ASSERT_TRUE(allTold) << "the sound server did not tell of the three recordings";

    const MacSignals::AudioApps apps = MacSignals::audioApps(sources());
    EXPECT_EQ(apps.input, QSet<QString>{"com.tinyspeck.slackmacgap"});
}

struct IdentityCase {
    const char* name;
    ApplicationIdentity::Clues clues;
    std::optional<ApplicationIdentity::Known> known;
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
    *out << c.name;
}

class IdentityTable : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityTable, NamesTheApplication) {
    EXPECT_EQ(ApplicationIdentity::identify(GetParam().clues), GetParam().known);
}

namespace {

ApplicationIdentity::Clues clues(const QString& binary, const QString& command = {},
                                 const QString& package = {}, const QStringList& classes = {}) {
    ApplicationIdentity::Clues clues;
    clues.binary = binary;
    clues.command = command;
    clues.package = package;
    clues.classes = classes;
    return clues;
}

using Known = ApplicationIdentity::Known;
const Known chrome{"com.google.Chrome", "Google Chrome"};
const Known chromium{"com.google.Chrome", "Chromium"};

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityTable,
    ::testing::Values(
        IdentityCase{"binary", clues("google-chrome-stable"), chrome},
        IdentityCase{"binaryWithoutCase", clues("Slack"),
                     Known{"com.tinyspeck.slackmacgap", "Slack"}},
        IdentityCase{"chromiumIsChrome", clues("chromium"), chromium},
        IdentityCase{"commandWhenTheBinaryIsUnknown", clues("bash", "telegram-desktop"),
                     Known{"org.telegram.desktop", "Telegram"}},
        // A sandbox runs a generic binary; its package id names it.
        IdentityCase{"flatpakOutranksBinary", clues("bwrap", "", "com.slack.Slack"),
                     Known{"com.tinyspeck.slackmacgap", "Slack"}},
        IdentityCase{"snapName", clues("", "", "zoom-client"), Known{"us.zoom.xos", "zoom.us"}},
        IdentityCase{"knownHelperBinary", clues("ZoomWebviewHost"),
                     Known{"us.zoom.xos", "zoom.us", true}},
        IdentityCase{"windowClass", clues("", "", "", {"Navigator", "firefox-esr"}),
                     Known{"org.mozilla.firefox", "Firefox"}},
        IdentityCase{"unknown", clues("sleep", "sleep", "org.example.Notes", {"notes", "Notes"}),
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

PulseStream stream(PulseStream::Kind kind, const QString& binary, bool corked = false,
                   bool recordsMonitor = false) {
    PulseStream stream;
    stream.kind = kind;
    stream.binary = binary;
    stream.corked = corked;
    stream.recordsMonitor = recordsMonitor;
    return stream;
}

}  // namespace

TEST(PulseAudioProcessList, RunningStreamsOfKnownApplications) {
    using Kind = PulseStream::Kind;
    PulseSnapshot snapshot;
    snapshot.answered = true;
    snapshot.connected = true;
    snapshot.streams = {
        stream(Kind::recording, "zoom"),
        stream(Kind::playing, "zoom"),
        stream(Kind::playing, "ZoomWebviewHost"),
        stream(Kind::recording, "slack", true),           // paused
        stream(Kind::recording, "discord", false, true),  // the computer's sound
        stream(Kind::playing, "discord"),
        stream(Kind::recording, "arecord"),  // no known application
        stream(Kind::playing, "python3"),    // known by its application id only
    };
    snapshot.streams.last().applicationID = "org.telegram.desktop";
    auto processes = PulseAudioProcesses::fromSnapshot(snapshot);
    ASSERT_TRUE(processes);
    std::sort(processes->begin(), processes->end(),
              [](const AudioProcess& a, const AudioProcess& b) { return a.bundleID < b.bundleID; });
    EXPECT_EQ(*processes, (QList<AudioProcess>{{"com.hnc.Discord", false, true},
                                               {"org.telegram.desktop", false, true},
                                               {"us.zoom.xos", true, true},
                                               {"us.zoom.xos.helper", false, true}}));

    // No sound server, or none that answered yet: the list cannot be read.
    snapshot.connected = false;
    EXPECT_EQ(PulseAudioProcesses::fromSnapshot(snapshot), std::nullopt);
    snapshot.connected = true;
    snapshot.answered = false;
    EXPECT_EQ(PulseAudioProcesses::fromSnapshot(snapshot), std::nullopt);
}
