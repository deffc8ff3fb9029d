#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "core/NetworkBackDrain.h"
#include "platform/linux/desktop/NetworkManagerWatch.h"
#include "support/Await.h"
#include "support/ModelFixture.h"

// The network back: a stand-in of NetworkManager on the test's own system bus
// (tests/env/with-system-bus.sh) reports full connectivity, and a queue that the network held
// back is drained without the user's button.

namespace {

const QString defaultUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

// org.freedesktop.NetworkManager on a connection of its own, sending its StateChanged.
class StandInNetworkManager {
public:
    StandInNetworkManager()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)) {
        registered = bus_.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }
    ~StandInNetworkManager() { QDBusConnection::disconnectFromBus(name); }

    void state(uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("StateChanged"));
        signal << value;
        bus_.send(signal);
    }

    bool registered = false;

private:
    static inline const QString name = QStringLiteral("stand-in-network-manager");
    QDBusConnection bus_;
};

struct NetworkCase {
    const char* name;
    QJsonObject uploadFault;
    bool drainedWhenBack;
};

class NetworkBack : public ::testing::TestWithParam<NetworkCase> {};

}  // namespace

TEST_P(NetworkBack, DrainsAQueueThatTheNetworkHeldBack) {
    ModelFixture fixture;
    fixture.api->setWait([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    StandInNetworkManager networkManager;
    ASSERT_TRUE(networkManager.registered);
    NetworkBackDrain drain(*fixture.model, std::make_shared<NetworkManagerWatch>());
    // This watch hears what the application's hears; each signal reaches the two in the bus's
    // order, so once this one has heard the second return, the application's heard the first.
    NetworkManagerWatch heard;
    QSignalSpy back(&heard, &ConnectivityWatch::online);

    fixture.service.signIn(*fixture.api);
    fixture.model->setOwner(defaultUser);
    QJsonObject fault = GetParam().uploadFault;
    fault.insert("method", "PUT");
    fault.insert("path", "/api/v1/recorder/uploads/*");
    fixture.service.faults({fault});
    const UploadQueue& queue = fixture.model->queue();
    queue.create();
    const QDateTime date = QDateTime::currentDateTimeUtc();
    const QUuid id = QUuid::createUuid();
    const Entry entry{id, defaultUser, date, UploadQueue::recordingFileName(date, id)};
    QFile file(queue.recordingFile(entry));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'a'));
    file.close();
    queue.add(entry);
    test::await(fixture.model->drain());
    ASSERT_TRUE(QFile::exists(queue.queueFile(entry))) << fixture.model->message().toStdString();

    fixture.service.faults({});
    // A drain starts as the signal is delivered: it is seen however quickly it ends.
    QSignalSpy drainStarted(fixture.model.get(), &Dededada::uploadingChanged);
    for (const uint state : {20, 70, 20, 70}) {  // disconnected, connected to the internet
        networkManager.state(state);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return back.size() == 2; }, 5000));
    EXPECT_EQ(!drainStarted.isEmpty(), GetParam().drainedWhenBack);
    if (GetParam().drainedWhenBack) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(queue.queueFile(entry)); }, 20000))
            << fixture.model->message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, NetworkBack,
    ::testing::Values(NetworkCase{"DroppedConnection", QJsonObject{{"dropResponse", true}}, true},
                      // The service's own refusal waits for the user's button as before.
                      NetworkCase{"ServiceRefusal", QJsonObject{{"status", 500}}, false}),
    [](const auto& info) { return std::string(info.param.name); });
