#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDir>
#include <QMutex>
#include <QTest>

#include "core/Phase.h"
#include "core/SleepGuard.h"
#include "platform/linux/desktop/LogindSleepWatch.h"
#include "support/Await.h"
#include "support/ModelFixture.h"

// The sleep through a stand-in of logind on the test's own system bus
// (tests/env/with-system-bus.sh): a recording is finished and queued before the machine sleeps,
// the sleep held only while one runs, and the queue drained after the wake.

namespace {

const QString defaultUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

// org.freedesktop.login1 on a connection of its own: each Inhibit gets the write end of a pipe
// whose read end tells when the application let go of it.
class StandInLogind : public QDBusVirtualObject {
public:
    StandInLogind() : bus_(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)) {
        registered = bus_.registerVirtualObject(path, this) && bus_.registerService(service);
    }
    ~StandInLogind() override {
        for (const Inhibitor& each : inhibitors_) {
            ::close(each.readEnd);
        }
        bus_.unregisterService(service);
        bus_.unregisterObject(path);
        QDBusConnection::disconnectFromBus(name);
    }

    QString introspect(const QString&) const override { return {}; }

    // Kept under a lock: Qt may deliver the calls on a thread of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != manager || message.member() != QLatin1String("Inhibit")) {
            return false;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            connection.send(message.createErrorReply(QDBusError::Failed, "pipe"));
            return true;
        }
        const QVariantList a = message.arguments();
        {
            const QMutexLocker lock(&mutex_);
            inhibitors_.append({a.value(0).toString(), a.value(3).toString(), ends[0]});
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }

    void prepareForSleep(bool start) {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, manager, QStringLiteral("PrepareForSleep"));
        signal << start;
        bus_.send(signal);
    }

    struct Inhibitor {
        QString what;
        QString mode;
        int readEnd;
    };
    QList<Inhibitor> inhibitors() const {
        const QMutexLocker lock(&mutex_);
        return inhibitors_;
    }
    // Whether every copy of the inhibitor's descriptor is closed.
    static bool released(const Inhibitor& inhibitor) {
        pollfd ready{inhibitor.readEnd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLHUP) != 0;
    }

    bool registered = false;

private:
    static inline const QString name = QStringLiteral("stand-in-logind");
    static inline const QString service = QStringLiteral("org.freedesktop.login1");
    static inline const QString path = QStringLiteral("/org/freedesktop/login1");
    static inline const QString manager = QStringLiteral("org.freedesktop.login1.Manager");

    QDBusConnection bus_;
    mutable QMutex mutex_;
    QList<Inhibitor> inhibitors_;
};

struct SleepFixture : ModelFixture {
    StandInLogind logind;
    std::shared_ptr<LogindSleepWatch> watch = std::make_shared<LogindSleepWatch>();
    SleepGuard guard{*model, watch};

    SleepFixture() {
        api->setWait([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        service.signIn(*api);
        model->setOwner(defaultUser);
    }

    QStringList queued() const {
        return QDir(model->queue().queueFolder()).entryList({"*.json"}, QDir::Files);
    }
};

}  // namespace

TEST(Sleep, ARecordingIsFinishedAndQueuedBeforeTheSleepAndDrainedAfterTheWake) {
    SleepFixture fixture;
    ASSERT_TRUE(fixture.logind.registered);
    // The machine may sleep as it likes while nothing records.
    EXPECT_TRUE(fixture.logind.inhibitors().isEmpty());
    test::await(fixture.model->start());
    ASSERT_EQ(fixture.model->phase(), Phase::recording) << fixture.model->message().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.logind.inhibitors().isEmpty(); }, 5000));
    const QList<StandInLogind::Inhibitor> held = fixture.logind.inhibitors();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].what, "sleep");
    EXPECT_EQ(held[0].mode, "delay");
    EXPECT_FALSE(StandInLogind::released(held[0]));

    // The network goes with the sleep: the upload after the save fails.
    fixture.service.faults(
        {QJsonObject{{"method", "PUT"}, {"path", "/api/v1/recorder/uploads/*"}, {"status", 503}}});
    fixture.logind.prepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.model->phase() == Phase::idle && !fixture.model->uploading(); },
        20000));
    EXPECT_EQ(fixture.queued().size(), 1) << fixture.model->message().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return StandInLogind::released(held[0]); }, 5000))
        << "the sleep goes on once the recording is saved";

    fixture.service.faults({});
    fixture.logind.prepareForSleep(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.queued().isEmpty(); }, 20000))
        << fixture.model->message().toStdString();
}
