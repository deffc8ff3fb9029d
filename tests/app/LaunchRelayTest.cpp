#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <future>

#include "app/LaunchRelay.h"

// Launches deciding which of them is the running instance, on a socket in a folder of the test.

namespace {

struct RelayFixture {
    QTemporaryDir folder;
    QString name = folder.filePath("relay.launch");
};

// What an instance that crashed leaves behind: the socket's file with nobody listening on it.
void leaveStaleSocket(const QString& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::copy_n(encoded.constData(), encoded.size(), address.sun_path);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(socket);
}

}  // namespace

TEST(LaunchRelay, OneLaunchDecidesAtATime) {
    RelayFixture fixture;
    LaunchRelay first(fixture.name);
    LaunchRelay second(fixture.name);
    auto deciding = first.decide();
    ASSERT_TRUE(deciding);
    EXPECT_FALSE(second.decide(50));
    deciding.reset();
    EXPECT_TRUE(second.decide(50));
}

TEST(LaunchRelay, RunningInstanceKeepsItsSocket) {
    RelayFixture fixture;
    LaunchRelay running(fixture.name);
    ASSERT_TRUE(running.listen());
    LaunchRelay late(fixture.name);
    EXPECT_FALSE(late.listen());

    QSignalSpy opened(&running, &LaunchRelay::opened);
    // Percent escapes travel as written: the running instance checks the link as it came.
    const QString link(
        QStringLiteral("vornic-recorder://open/%33F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    LaunchRelay launch(fixture.name);
    EXPECT_TRUE(launch.handOff({link}));
    ASSERT_TRUE(opened.count() == 1 || opened.wait(2000));
    EXPECT_EQ(opened.first().first().toStringList(), QStringList{link});
}

TEST(LaunchRelay, SocketOfACrashedInstanceIsTakenOver) {
    RelayFixture fixture;
    leaveStaleSocket(fixture.name);
    LaunchRelay launch(fixture.name);
    EXPECT_FALSE(launch.handOff({}));
    EXPECT_TRUE(launch.listen());
}

TEST(LaunchRelay, LaunchAfterAnUpdateTakesOverWhenTheOldInstanceEnds) {
    RelayFixture fixture;
    auto old = std::make_unique<LaunchRelay>(fixture.name);
    ASSERT_TRUE(old->listen());
    LaunchRelay next(fixture.name);
    EXPECT_FALSE(next.waitForRelease(100)) << "the old instance still answers";

    std::future<bool> released =
        std::async(std::launch::async, [&next] { return next.waitForRelease(20000); });
    old.reset();
    EXPECT_TRUE(released.get());
    EXPECT_TRUE(next.listen());
}

// An instance that hands over to a new version lets the socket go while it still runs, and sees
// the new version take it.
TEST(LaunchRelay, ClosedRelayLetsTheNextInstanceTakeOverWhileItWatches) {
    RelayFixture fixture;
    LaunchRelay old(fixture.name);
    ASSERT_TRUE(old.listen());
    EXPECT_TRUE(old.answers());
    old.close();
    EXPECT_FALSE(old.answers());
    LaunchRelay next(fixture.name);
    EXPECT_TRUE(next.waitForRelease(20000));
    ASSERT_TRUE(next.listen());
    EXPECT_TRUE(old.answers()) << "the new instance is seen from the old one";
}
