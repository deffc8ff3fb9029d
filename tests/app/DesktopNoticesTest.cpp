/*
 * Checks which desktop notices leave the application, and with what text, by reading them back
 * from a notification server inside the test. The fixture signs a default user in through a stored
 * session and wires the application to a local service. A test then puts a recording in the upload
 * queue, starts the application hidden or shown, and runs the event loop until a notice or a
 * message arrives. Upload failures are made by telling the local service to answer with an error.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QTest>

#include "AppFixture.h"
#include "app/Home.h"
#include "app/VornicApp.h"
#include "core/Dededada.h"
#include "fakes/ManualLoopClock.h"
#include "platform/linux/desktop/DesktopNotifications.h"
#include "support/LocalService.h"
#include "support/NoticeServer.h"
#include "support/ServiceClient.h"
#include "support/StoredSession.h"

// What the user must know reaches them as a desktop notice while the window is hidden: the
// application against a notification server of the test's own on a private session bus
// (tests/env/with-session-bus.sh) and the local service.

namespace {

const QString defaultUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");
const QString uploaded = QStringLiteral("Запись загружена в Vornic Dozadu.");
const QString uploadFailed =
    QStringLiteral("Не удалось загрузить запись. Файл сохранён. Сервис вернул HTTP 500.");

using Notice = NoticeServer::Notice;

// Members are destroyed in reverse order, so `app`, declared last, goes first while the notice
// server, the secrets and the local service still exist.
struct NoticeFixture : AppFixture {
    LocalService service;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    NoticeServer server;
    std::unique_ptr<VornicApp> app;

    // `capabilities` is what the server says it supports; the default has no "body-markup", so
    // bodies are expected as plain text.
    explicit NoticeFixture(QStringList capabilities = {QStringLiteral("body")})
        : server(std::move(capabilities)) {
        // The session must be stored, and the store put into `platform`, before the client and the
        // application are built from that platform. This replaces the empty store that AppFixture
        // made.
        test::storeSession(service, *secrets);
        platform.secretStore = secrets;
        platform.notifications = std::make_shared<DesktopNotifications>();
        DetectorServices detection;
        detection.clock = std::make_shared<ManualLoopClock>();
        app = std::make_unique<VornicApp>(
            *settings.settings, platform, screens,
            test::serviceClient(service.origin, platform, *settings.settings), nullptr, detection);
    }

    Dededada& model() { return app->model(); }

    // A finished recording of the default user in the queue.
    void queueRecording() {
        const UploadQueue& queue = model().queue();
        queue.create();
        const QDateTime date = QDateTime::currentDateTimeUtc();
        const QUuid id = QUuid::createUuid();
        const Entry entry{id, defaultUser, date, UploadQueue::recordingFileName(date, id)};
        // The file is written and closed at the path the queue expects before the entry is added,
        // so the entry never points to a missing recording.
        QFile file(queue.recordingFile(entry));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(4096, 'a'));
        file.close();
        queue.add(entry);
    }

    void failUploads() {
        // Answers uploads with HTTP 500, the status that the text in `uploadFailed` quotes.
        service.faults({QJsonObject{
            {"method", "PUT"}, {"path", "/api/v1/recorder/uploads/*"}, {"status", 500}}});
    }

    bool waitForNotices(qsizetype count) {
        // Returns as soon as there are at least `count` notices, or false after 20 seconds. Tests
        // that need an exact number compare the size afterwards.
        return QTest::qWaitFor([&] { return server.notices().size() >= count; }, 20000);
    }
    bool waitForMessage(const QString& text) {
        // Waits for the end of the upload as well as for the text, so a following step does not
        // overlap with an upload still running.
        return QTest::qWaitFor([&] { return model().message() == text && !model().uploading(); },
                               20000);
    }
};

// One server with its capabilities, and the notice body it should receive for the same event.
struct BodyCase {
    const char* name;
    QStringList capabilities;
    QString expected;
};

class NoticeBodies : public ::testing::TestWithParam<BodyCase> {};

}  // namespace

// The note of a damaged queue file names it; a server that reads markup gets it escaped.
TEST_P(NoticeBodies, AnUploadWhileHiddenIsNoticedInTheApplicationsWords) {
    NoticeFixture fixture(GetParam().capabilities);
    // Fails early when the server could not take its place on the bus, instead of waiting 20
    // seconds for a notice that cannot come.
    ASSERT_TRUE(fixture.server.registered);
    fixture.queueRecording();
    // The name holds the characters that matter in markup, and the content is not a valid entry.
    // The note about this file must share one notice with the upload result.
    QFile damaged(fixture.model().queue().queueFolder() + QStringLiteral("/x&<y>.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not an entry");
    damaged.close();
    fixture.app->startHidden();
    ASSERT_TRUE(fixture.waitForNotices(1)) << fixture.model().message().toStdString();
    const QList<Notice> notices = fixture.server.notices();
    // The wait accepts more than one notice; this holds the number to exactly one, so the result
    // and the note must be joined.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].application, "Vornic Dededada");
    EXPECT_EQ(notices[0].summary, "Vornic Dededada");
    EXPECT_EQ(notices[0].icon, "vornic-dededada");
    EXPECT_EQ(notices[0].hints.value("desktop-entry").toString(), "vornic-dededada");
    EXPECT_EQ(notices[0].body, GetParam().expected);
}

// Both cases differ only in "body-markup": with it x&<y> must arrive as x&amp;&lt;y&gt;, without
// it unchanged. The last argument names each case after its `name`.
INSTANTIATE_TEST_SUITE_P(
    Servers, NoticeBodies,
    ::testing::Values(
        BodyCase{"PlainText",
                 {QStringLiteral("body")},
                 uploaded + QStringLiteral(" Файл очереди загрузки повреждён: он отложен как "
                                           "«x&<y>.json.damaged» и сохранён.")},
        BodyCase{"Markup",
                 {QStringLiteral("body"), QStringLiteral("body-markup")},
                 uploaded + QStringLiteral(" Файл очереди загрузки повреждён: он отложен как "
                                           "«x&amp;&lt;y&gt;.json.damaged» и сохранён.")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HiddenNotices, AFailedUploadIsNoticed) {
    NoticeFixture fixture;
    // The fault is set before the start, so the first attempt to upload already meets it.
    fixture.failUploads();
    fixture.queueRecording();
    fixture.app->startHidden();
    ASSERT_TRUE(fixture.waitForNotices(1)) << fixture.model().message().toStdString();
    EXPECT_EQ(fixture.server.notices()[0].body, uploadFailed);
}

// Notices go out in order: had the shown window's upload been noticed, it would come first.
TEST(HiddenNotices, NoneWhileTheWindowShows) {
    NoticeFixture fixture;
    fixture.queueRecording();
    fixture.app->show();
    // The first upload must be over before the window closes, or its result could rightly be
    // noticed as one of a hidden window.
    ASSERT_TRUE(fixture.waitForMessage(uploaded)) << fixture.model().message().toStdString();
    fixture.app->window().close();
    fixture.failUploads();
    fixture.queueRecording();
    // The running application is asked to go through the queue again. The task is kept in a
    // variable until the test ends, while the wait below runs the event loop.
    [[maybe_unused]] auto draining = fixture.model().drain();
    ASSERT_TRUE(fixture.waitForNotices(1)) << fixture.model().message().toStdString();
    const QList<Notice> notices = fixture.server.notices();
    // Exactly one notice, and it is the failure: the success while the window was shown left none.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].body, uploadFailed);
}
