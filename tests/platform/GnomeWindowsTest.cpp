#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "detect/MacSignals.h"
#include "platform/linux/desktop/DesktopPlatform.h"
#include "platform/linux/desktop/EwmhWindowList.h"
#include "support/Impostors.h"
#include "support/X11TestWindows.h"

// The desktop's window list on a real GNOME on Wayland (tests/env/with-gnome-wayland.sh), where
// X11 clients such as most meeting clients run under Xwayland.
TEST(GnomeWindows, AnX11ClientUnderXwaylandIsListed) {
    if (qEnvironmentVariable("VORNIC_GNOME_DIALOG").isEmpty() || qgetenv("DISPLAY").isEmpty()) {
        GTEST_SKIP() << "runs inside tests/env/with-gnome-wayland.sh, with Xwayland";
    }
    X11TestWindows x;
    ASSERT_TRUE(x.ready());
    x.create(X11TestWindows::Hints().title("Zoom Meeting").pid(4242));

    const SignalSources sources = desktopSignalSources();
    const WindowRecord meeting{0, 4242, QStringLiteral("Zoom Meeting")};
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sources.windowList->windows().contains(meeting); }, 15'000));
}

// A Wayland client's window is on no X11 list; the accessibility bus names it and its process,
// so a meeting client's window there counts as on X11.
TEST(GnomeWindows, AWaylandClientsMeetingWindowIsSeen) {
    if (qEnvironmentVariable("VORNIC_GNOME_DIALOG").isEmpty() ||
        qgetenv("WAYLAND_DISPLAY").isEmpty()) {
        GTEST_SKIP() << "runs inside tests/env/with-gnome-wayland.sh";
    }
    // Accessibility turned on, as the README asks a GNOME user to.
    QDBusMessage enable = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                         "org.freedesktop.DBus.Properties", "Set");
    enable.setArguments({"org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true))});
    ASSERT_EQ(QDBusConnection::sessionBus().call(enable).type(), QDBusMessage::ReplyMessage);
    // The stand-in client under the name of the meeting client's program.
    QTemporaryDir folder;
    const QString zoom = folder.filePath("zoom");
    ASSERT_TRUE(QFile::copy(VORNIC_TITLED_WINDOW, zoom));
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(zoom, {"Zoom Meeting"});
    ASSERT_TRUE(client.waitForStarted(15'000));

    const SignalSources sources = desktopSignalSources();
    const WindowRecord meeting{0, client.processId(), QStringLiteral("Zoom Meeting")};
    QList<WindowRecord> listed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            listed = sources.windowList->windows();
            return listed.contains(meeting);
        },
        15'000))
        << ::testing::PrintToString(listed);
    EXPECT_FALSE(EwmhWindowList().windows().contains(meeting)) << "not a Wayland client's window";
    EXPECT_EQ(MacSignals::windows(sources), QSet<QString>{"Zoom"});
    client.kill();
    client.waitForFinished(15'000);
}

// A client under Xwayland whose window counts only while it records (Slack's ordinary channel),
// with its stream read from GNOME's sound server (PipeWire through its PulseAudio side).
TEST(GnomeWindows, AnXwaylandClientRecordingThroughPipeWireIsSeen) {
    if (qEnvironmentVariable("VORNIC_GNOME_DIALOG").isEmpty() || qgetenv("DISPLAY").isEmpty()) {
        GTEST_SKIP() << "runs inside tests/env/with-gnome-wayland.sh, with Xwayland";
    }
    // A microphone for the client: the headless sound server has no devices of its own.
    QProcess pactl;
    pactl.start("pactl", {"load-module", "module-null-sink", "media.class=Audio/Source/Virtual",
                          "sink_name=gnome_mic"});
    ASSERT_TRUE(pactl.waitForFinished(15'000) && pactl.exitCode() == 0)
        << pactl.readAllStandardError().toStdString();
    Impostors impostors;
    const qint64 slack =
        impostors.start("slack", "/usr/bin/pacat", {"--record", "-d", "gnome_mic"});
    X11TestWindows x;
    ASSERT_TRUE(x.ready());
    x.create(X11TestWindows::Hints().title("general - Acme - Slack").pid(slack));

    const SignalSources sources = desktopSignalSources();
    QSet<QString> seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            seen = MacSignals::windows(sources);
            return seen.contains("Slack");
        },
        15'000))
        << QStringList(seen.values()).join(',').toStdString();
    EXPECT_TRUE(MacSignals::audioApps(sources).input.contains("com.tinyspeck.slackmacgap"));
}
