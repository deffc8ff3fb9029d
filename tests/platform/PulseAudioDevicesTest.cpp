/*
 * Checks the device lists, defaults and streams that PulseAudioDevices and PulseConnection report
 * against what a live sound server is made to do. The tests change the server from outside,
 * through pactl, pacat or a server process of their own, then run the event loop until the object
 * under test reports the new state. The fixture tests share one server, so each puts back the
 * modules, defaults and clients it changed before the next one runs. The last test points
 * PULSE_SERVER at a socket of its own instead, so it can stop the server.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/linux/audio/PulseAudioDevices.h"
#include "platform/linux/audio/PulseConnection.h"

// Runs beside the private sound server of tests/env/with-pulse.sh: two null sinks (whose
// monitors are not microphones) and the virtual source "test_mic".

namespace {

// An upper bound for each single wait, not a delay: the waits end as soon as their condition
// holds.
constexpr int limitMs = 5000;

// Blocks until the command has ended. A non-zero exit marks the test as failed but does not stop
// it. The trimmed output matters for load-module, which prints the new module's index: that text
// is passed back to unload-module as it is.
QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    process.waitForFinished(limitMs);
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool listed(const QList<CaptureDevice>& devices, const QString& id) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const CaptureDevice& device) { return device.uniqueID == id; });
}

// Matches on the kind as well as the process, since one process can both play and record. The
// stream is copied out, so the result does not depend on how long the snapshot lives.
std::optional<PulseStream> streamOf(const PulseSnapshot& snapshot, qint64 processID,
                                    PulseStream::Kind kind) {
    for (const PulseStream& stream : snapshot.streams) {
        if (stream.processID == processID && stream.kind == kind) {
            return stream;
        }
    }
    return std::nullopt;
}

class PulseDevices : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test reads the lists
        // before they are ready.
        ASSERT_TRUE(QTest::qWaitFor([&] { return devices.ready(); }, limitMs));
    }

    // Waits for a change notification after which `condition` holds.
    bool changesUntil(const std::function<bool()>& condition) {
        // Counting starts here, so a condition that already holds is not enough: without a further
        // notification this runs into the limit and returns false. Call it straight after the
        // change, with no event loop run in between.
        QSignalSpy spy(&devices, &AudioDevices::changed);
        return QTest::qWaitFor([&] { return spy.count() > 0 && condition(); }, limitMs);
    }

    PulseAudioDevices devices;
};

}  // namespace

TEST_F(PulseDevices, ListsRealInputsAndNoMonitors) {
    const QList<CaptureDevice> inputs = devices.inputDevices();
    // Exactly one entry proves that the sinks' monitors are left out, and the assertion keeps
    // first() off an empty list.
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.first().uniqueID, "test_mic");
    EXPECT_FALSE(inputs.first().localizedName.isEmpty());
    EXPECT_EQ(devices.defaultInput(), "test_mic");
    // The default output is the null sink "speakers", described as "Speakers".
    EXPECT_EQ(devices.defaultOutputName(), "Speakers");
    EXPECT_EQ(devices.snapshot().defaultOutputMonitor, "speakers.monitor");
}

TEST_F(PulseDevices, InputsPluggedInAndRemovedAreSeen) {
    struct Case {
        const char* name;
        QList<QStringList> modules;  // loaded in this order
        QString appears;
        QString neverListed;
    };
    // The remapped source draws its sound from a monitor and must still be listed: what counts is
    // the source itself, not where its sound comes from.
    const QList<Case> cases = {
        {"null source", {{"module-null-source", "source_name=extra_mic"}}, "extra_mic", ""},
        {"remapped source",
         {{"module-remap-source", "source_name=remapped_mic", "master=mic_feed.monitor"}},
         "remapped_mic",
         ""},
        // An output's monitor is no microphone; the source loaded after the sink shows that the
        // sink's own change was read by then.
        {"null sink",
         {{"module-null-sink", "sink_name=extra_out"},
          {"module-null-source", "source_name=after_sink"}},
         "after_sink",
         "extra_out.monitor"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QStringList loaded;
        for (const QStringList& module : each.modules) {
            // Prepending makes the unloading run in reverse: a sink loaded as 20 and a source as
            // 21 are kept as 21, 20, so the source goes first.
            loaded.prepend(pactl(QStringList{"load-module"} + module));
        }
        EXPECT_TRUE(changesUntil([&] { return listed(devices.inputDevices(), each.appears); }));
        EXPECT_FALSE(listed(devices.inputDevices(), each.neverListed));
        for (const QString& module : loaded) {
            pactl({"unload-module", module});
        }
        // Waiting for the removal lets the next case start without this one's device.
        EXPECT_TRUE(changesUntil([&] { return !listed(devices.inputDevices(), each.appears); }));
    }
    EXPECT_EQ(devices.inputDevices().size(), 1);
}

TEST_F(PulseDevices, DefaultsFollowTheServer) {
    pactl({"set-default-sink", "mic_feed"});
    EXPECT_TRUE(changesUntil([&] { return devices.defaultOutputName() == "MicFeed"; }));
    EXPECT_EQ(devices.snapshot().defaultOutputMonitor, "mic_feed.monitor");
    // A monitor chosen as the default source is reported as the default input, although
    // inputDevices() leaves monitors out.
    pactl({"set-default-source", "mic_feed.monitor"});
    EXPECT_TRUE(changesUntil([&] { return devices.defaultInput() == "mic_feed.monitor"; }));

    pactl({"set-default-sink", "speakers"});
    pactl({"set-default-source", "test_mic"});
    // One wait covers both commands: a notification for the first alone does not meet the
    // condition, so the wait goes on.
    EXPECT_TRUE(changesUntil([&] {
        return devices.defaultOutputName() == "Speakers" && devices.defaultInput() == "test_mic";
    }));
}

// Applications that play or record show with who they are, and go when they end.
TEST_F(PulseDevices, StreamsCarryTheirApplication) {
    struct Case {
        const char* name;
        QStringList arguments;
        PulseStream::Kind kind;
        QString application;
    };
    // /dev/zero never ends and /dev/null takes everything, so both clients run until they are
    // killed.
    const QList<Case> cases = {
        {"playing",
         {"--playback", "--raw", "--client-name=probe-player", "/dev/zero"},
         PulseStream::Kind::playing,
         "probe-player"},
        {"recording",
         {"--record", "--raw", "--client-name=probe-recorder", "/dev/null"},
         PulseStream::Kind::recording,
         "probe-recorder"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QProcess client;
        client.start("pacat", each.arguments);
        ASSERT_TRUE(client.waitForStarted(limitMs));
        // Kept now, because processId() returns 0 once the process has ended and the last check
        // still looks for this one.
        const qint64 pid = client.processId();
        EXPECT_TRUE(
            changesUntil([&] { return streamOf(devices.snapshot(), pid, each.kind).has_value(); }));
        // If the wait above failed there may be no stream; the failure is already recorded, and
        // the details are skipped.
        if (const auto stream = streamOf(devices.snapshot(), pid, each.kind)) {
            EXPECT_EQ(stream->binary, "pacat");
            EXPECT_EQ(stream->application, each.application);
            EXPECT_FALSE(stream->corked);
        }
        client.kill();
        client.waitForFinished(limitMs);
        EXPECT_TRUE(changesUntil([&] { return !streamOf(devices.snapshot(), pid, each.kind); }));
    }
}

// A sound server of the test's own that is absent, then started, stopped and started again.
TEST(PulseConnection, FindsTheServerAgainAfterItWentAway) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = runtime.filePath("native");
    QFile config(runtime.filePath("default.pa"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 "
                                "auth-anonymous=1\n"
                                "load-module module-null-source source_name=own_mic\n")
                     .arg(socket)
                     .toUtf8());
    config.close();

    const QByteArray previous = qgetenv("PULSE_SERVER");
    // Set before the connection is built, so that it looks for this socket, where nothing listens
    // yet, and not for the server the other tests use.
    qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
    PulseConnection connection(std::chrono::milliseconds(100));
    // The device list must agree with the connection state: with connected false and "own_mic"
    // still listed, has(false) fails, so devices left over from a lost server are caught.
    const auto has = [&](bool connected) {
        const PulseSnapshot now = connection.snapshot();
        return now.answered && now.connected == connected &&
               listed(now.inputs, "own_mic") == connected;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return has(false); }, limitMs));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // The second round shows that the same connection object recovers after a loss, not only after
    // a first absence.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess server;
        server.setProcessEnvironment(environment);
        // In the foreground the server is the child process itself, so kill() ends it, and with no
        // idle limit it does not leave by itself. -n skips the default script, so only the modules
        // in the file above are loaded.
        server.start("pulseaudio",
                     {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--system=false", "-F", config.fileName(), "--log-target=stderr"});
        ASSERT_TRUE(server.waitForStarted(limitMs));
        QSignalSpy spy(&connection, &PulseConnection::changed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() > 0 && has(true); }, limitMs));
        server.kill();
        server.waitForFinished(limitMs);
        EXPECT_TRUE(QTest::qWaitFor([&] { return has(false); }, limitMs));
    }
    qputenv("PULSE_SERVER", previous);
}
