/*
 * Follows a recording from the profile check through capture to the queue and the upload, with a
 * local service answering real requests. Service faults are set before the start, since the check
 * is made on the way to the capture. After a stop the outcome arrives in two stages: the phase
 * returns to idle, and the upload then ends on its own. The tests therefore run the event loop
 * until both are reached before they compare messages, queue files and what the service stored.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "fakes/FakeScreenCapture.h"
#include "service/API.h"
#include "support/Await.h"
#include "support/CaptureSteps.h"
#include "support/LocalService.h"
#include "support/ModelFixture.h"

// Starting and stopping a recording through the model where the exchange with the service is
// part of the outcome: a scripted capture platform and the local service.

namespace {

const QString defaultUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

// The owner must equal the id that the service reports for the signed-in user. With any other id,
// a start ends with the request to sign in again, as the otherUser row below shows.
struct CaptureFixture : CaptureSteps<ModelFixture> {
    CaptureFixture() {
        service.signIn(*api);
        model->setOwner(defaultUser);
    }
};

}  // namespace

TEST(CaptureSession, StartRecordsTheSavedDisplayAndStopQueuesTheFile) {
    CaptureFixture fixture;
    fixture.model->setSelected(22);
    QList<Phase> phases;
    // Connected before the start so that the list holds every change, including the brief starting
    // and stopping phases.
    QObject::connect(fixture.model.get(), &Dededada::phaseChanged,
                     [&] { phases << fixture.model->phase(); });

    fixture.startRecording();
    EXPECT_EQ(fixture.picker->presented, 0);
    EXPECT_EQ(fixture.stream().filter.displayID, 22u);
    EXPECT_EQ(fixture.stream().configuration.width, 1920);
    EXPECT_EQ(fixture.stream().configuration.height, 1080);
    EXPECT_EQ(fixture.stream().configuration.framesPerSecond, 30);
    EXPECT_TRUE(fixture.stream().configuration.capturesAudio);
    EXPECT_TRUE(fixture.stream().configuration.captureMicrophone);
    EXPECT_TRUE(fixture.stream().configuration.excludesCurrentProcessAudio);
    EXPECT_TRUE(fixture.model->started().has_value());
    EXPECT_TRUE(fixture.surface->statusItem);
    // Taken while the stream is still there; the path is needed after the stop to compare the file
    // name with the stored id.
    const QString recording = fixture.stream().path;
    EXPECT_TRUE(recording.startsWith(fixture.model->folder() + "/Vornic_"));

    fixture.stop();
    // Idle means that the file is finished and queued, not that it is uploaded, which is why a
    // second wait follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.model->phase() == Phase::idle; }, 3000));
    EXPECT_EQ(phases,
              (QList<Phase>{Phase::starting, Phase::recording, Phase::stopping, Phase::idle}));
    EXPECT_FALSE(fixture.surface->statusItem);
    EXPECT_FALSE(fixture.model->started().has_value());

    // One queue file named after the full id; the MP4 carries its first 8 characters.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model->uploading(); }, 5000));
    EXPECT_EQ(fixture.model->message(), "Запись загружена в Vornic Dozadu.");
    const QJsonArray stored = fixture.service.state()["recordings"].toArray();
    ASSERT_EQ(stored.size(), 1);
    // The file name carries the id in upper case, so the service's value is converted first. An id
    // beginning with 3f0c5e2a would give a name ending in "_3F0C5E2A.mp4".
    const QString id = stored[0].toObject()["entryId"].toString().toUpper();
    EXPECT_TRUE(recording.endsWith("_" + id.left(8) + ".mp4")) << recording.toStdString();
    EXPECT_TRUE(QFile::exists(recording));
}

// Only the upload's PUT fails here, so the recording itself completes. The queue entry must
// survive the failure and stay counted as pending.
TEST(CaptureSession, FinishedRecordingIsQueuedEvenWhenTheUploadFails) {
    CaptureFixture fixture;
    fixture.service.faults(
        {QJsonObject{{"method", "PUT"}, {"path", "/api/v1/recorder/uploads/*"}, {"status", 503}}});
    fixture.startRecording();
    const QString recording = fixture.stream().path;
    fixture.stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.model->phase() == Phase::idle && !fixture.model->uploading(); },
        5000));
    ASSERT_EQ(fixture.queueFiles().size(), 1);
    // Dropping the five characters of the file extension leaves the full 36-character id, whose
    // first 8 characters also appear in the video's name.
    const QString idText = fixture.queueFiles().first().chopped(5);
    EXPECT_EQ(idText.size(), 36);
    EXPECT_TRUE(recording.endsWith("_" + idText.left(8) + ".mp4"));
    EXPECT_EQ(fixture.model->pending(), 1);
    EXPECT_EQ(fixture.model->message(),
              "Не удалось загрузить запись. Файл сохранён. Сервис вернул HTTP 503.");
}

struct ProfileFailureCase {
    const char* name;
    // The service's answer without a path; the test adds the profile path to a copy, so the rows
    // cannot hit another endpoint by mistake.
    QJsonObject fault;
    const char* message;
    bool signedOut;
};

class StartProfileCheck : public ::testing::TestWithParam<ProfileFailureCase> {};

TEST_P(StartProfileCheck, FailsBeforeAnyCapture) {
    CaptureFixture fixture;
    QJsonObject rule = GetParam().fault;
    rule.insert("path", "/api/auth/me");
    fixture.service.faults({rule});
    fixture.start();
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(), GetParam().message);
    EXPECT_EQ(fixture.model->owner().isEmpty(), GetParam().signedOut);
    // The check comes before the capture, so a failed one must not have created a stream.
    EXPECT_EQ(fixture.capture->created, 0);
    const QJsonArray checks = fixture.service.requestsTo("GET", "/api/auth/me");
    ASSERT_FALSE(checks.isEmpty());
    // For a request without headers value(0) yields a default pair, so the expectation fails
    // instead of reading out of range.
    EXPECT_EQ(headersOf(checks.last().toObject()).value(0).second.isEmpty(), false);
}

// A successful status is not enough: a different id or no id also blocks the start, yet keeps the
// owner. Only 401 clears the owner, and 426 asks for an update while the user stays signed in.
INSTANTIATE_TEST_SUITE_P(
    Answers, StartProfileCheck,
    ::testing::Values(
        ProfileFailureCase{"otherUser",
                           {{"status", 200},
                            {"body", QJsonObject{{"id", "00000000-0000-4000-8000-000000000001"}}}},
                           "Войдите снова перед записью.",
                           false},
        ProfileFailureCase{"noId",
                           {{"status", 200}, {"body", QJsonObject{}}},
                           "Войдите снова перед записью.",
                           false},
        ProfileFailureCase{
            "sessionEnded", {{"status", 401}}, "Сессия завершилась. Войдите снова.", true},
        ProfileFailureCase{"tooOld",
                           {{"status", 426}},
                           "Обновите Vornic Dededada перед следующей записью.",
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureSession, ProfileCheckUsesThePreRecordingUserAgent) {
    CaptureFixture fixture;
    fixture.startRecording();
    const QJsonObject check = fixture.service.requestsTo("GET", "/api/auth/me").last().toObject();
    // Without this flag the test would pass when the header is absent, because the loop would then
    // compare nothing. Header names are matched without regard to case, as HTTP defines them.
    bool found = false;
    for (const auto& [name, value] : headersOf(check)) {
        if (name.compare("User-Agent", Qt::CaseInsensitive) == 0) {
            EXPECT_EQ(value, "VornicRecorder");
            found = true;
        }
    }
    EXPECT_TRUE(found);
}
