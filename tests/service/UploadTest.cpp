#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "platform/CancellationError.h"
#include "platform/PlatformError.h"
#include "service/API.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "service/TransportError.h"
#include "support/Await.h"
#include "support/LocalService.h"

// The upload exchange against the local service over loopback, faults included.

namespace {

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

struct UploadFixture {
    LocalService service;
    TempSettings settings;
    QTemporaryDir recordings;
    QTemporaryDir temporary;  // where the multipart copies go
    API api{service.origin,
            std::make_shared<SessionVault>(SessionVault::Config{
                std::make_shared<MemorySecretStore>(), settings.settings.get(), "test", {}})};
    QString owner;
    int waits = 0;

    const QByteArray previousTemporary = qgetenv("TMPDIR");

    UploadFixture() {
        qputenv("TMPDIR", temporary.path().toUtf8());
        owner = service.signIn(api);
        api.setWait([this](std::chrono::milliseconds) -> QCoro::Task<void> {
            ++waits;
            co_return;
        });
    }

    ~UploadFixture() {
        if (previousTemporary.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", previousTemporary);
        }
    }

    // A recording file of `size` bytes under `name`, and its entry.
    std::pair<Entry, QString> recording(qsizetype size, const QString& name = "meeting-one.mp4") {
        const QString path = recordings.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(randomBytes(size));
        file.close();
        return {Entry{QUuid::createUuid(), owner, QDateTime::currentDateTimeUtc(), name}, path};
    }

    QJsonObject recordingState() {
        const QJsonArray all = service.state()["recordings"].toArray();
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }
    int contentRequests() {
        int count = 0;
        for (const QJsonValue& request : service.requests()) {
            count += request.toObject()["path"].toString().endsWith("/content");
        }
        return count;
    }
    QStringList leftoverTemporaryFiles() { return QDir(temporary.path()).entryList(QDir::Files); }
};

QByteArray sha256Of(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

template <typename ErrorType>
ErrorType uploadFailure(UploadFixture& fixture, const Entry& entry, const QString& source) {
    try {
        test::await(fixture.api.upload(entry, source));
    } catch (const ErrorType& error) {
        return error;
    }
    throw std::runtime_error("the upload did not fail as expected");
}

}  // namespace

TEST(Upload, StoresTheFileWithItsDigestAndLeavesNothingBehind) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(3 * 1024 * 1024 + 17, "local-name.mp4");
    const QByteArray before = sha256Of(source);
    test::await(fixture.api.upload(entry, source));

    const QJsonObject stored = fixture.recordingState();
    EXPECT_EQ(stored["sha256"].toString().toLatin1(), before);
    EXPECT_EQ(stored["entryId"].toString().toUpper(), entry.idText());
    EXPECT_EQ(stored["size"].toInteger(), 3 * 1024 * 1024 + 17);
    EXPECT_EQ(sha256Of(source), before) << "the source is never modified";
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());

    const QJsonObject registration = stored["registration"].toObject();
    EXPECT_EQ(registration["fileName"].toString(), "local-name.mp4");
    EXPECT_EQ(registration["contentType"].toString(), "video/mp4");
    EXPECT_EQ(registration["sizeBytes"].toInteger(), 3 * 1024 * 1024 + 17);
    EXPECT_EQ(registration["recordedAt"].toString(), entry.date.toString(Qt::ISODate));

    // The multipart body is the file and two pieces naming the part "meeting.mp4".
    const QJsonArray content = fixture.service.requestsTo(
        "PUT", "/api/v1/recordings/" + stored["id"].toString().toUpper() + "/content");
    ASSERT_EQ(content.size(), 1);
    const qint64 overhead = QByteArray("--").size() + 36 +
                            QByteArray(
                                "\r\nContent-Disposition: form-data; name=\"file\"; "
                                "filename=\"meeting.mp4\"\r\nContent-Type: video/mp4\r\n\r\n")
                                .size() +
                            QByteArray("\r\n--").size() + 36 + QByteArray("--\r\n").size();
    EXPECT_EQ(content[0].toObject()["bodyLength"].toInteger(), 3 * 1024 * 1024 + 17 + overhead);
}

TEST(Upload, RepeatedUploadOfAStoredFileSendsNoContent) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    test::await(fixture.api.upload(entry, source));
    fixture.service.clearRequests();
    test::await(fixture.api.upload(entry, source));
    EXPECT_EQ(fixture.contentRequests(), 0);
    EXPECT_EQ(fixture.recordingState()["contentUploads"].toInt(), 1);
}

TEST(Upload, StillSavingThreeTimesThenStoredNeedsThreeWaits) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    test::await(fixture.api.upload(entry, source));
    fixture.service.faults(
        {QJsonObject{{"method", "GET"}, {"path", "/api/v1/recordings/*"}, {"uploadingChecks", 3}}});
    fixture.service.clearRequests();
    test::await(fixture.api.upload(entry, source));
    EXPECT_EQ(fixture.waits, 3);
    EXPECT_EQ(fixture.contentRequests(), 0);
}

TEST(Upload, StillSavingAfterEveryWaitGivesUp) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    test::await(fixture.api.upload(entry, source));
    fixture.service.faults({QJsonObject{
        {"method", "GET"}, {"path", "/api/v1/recordings/*"}, {"uploadingChecks", 1000}}});
    const RecorderError error = uploadFailure<RecorderError>(fixture, entry, source);
    EXPECT_EQ(error.message(),
              "Сервер ещё сохраняет файл. Повторная проверка доступна из очереди.");
    EXPECT_EQ(fixture.waits, 120);
}

TEST(Upload, LowerCaseRecordingIdIsAskedForInUpperCase) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    const QString lower = "9a8b7c6d-1111-4222-8333-abcdefabcdef";
    fixture.service.faults({QJsonObject{
        {"method", "PUT"},
        {"path", "/api/v1/recorder/uploads/*"},
        {"status", 200},
        {"body", QJsonObject{{"items", QJsonArray{QJsonObject{{"recordingId", lower}}}}}}}});
    uploadFailure<RecorderError>(fixture, entry, source);  // the service never heard of it
    EXPECT_EQ(fixture.service.requestsTo("GET", "/api/v1/recordings/" + lower.toUpper()).size(), 1);
}

struct RegistrationCase {
    const char* name;
    QJsonValue body;
};

class UnusableRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(UnusableRegistration, FailsWithTheRegistrationMessage) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recorder/uploads/*"},
                                        {"status", 200},
                                        {"body", GetParam().body}}});
    EXPECT_EQ(uploadFailure<RecorderError>(fixture, entry, source).message(),
              "Не удалось получить номер загрузки.");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnusableRegistration,
    ::testing::Values(
        RegistrationCase{"noItems", QJsonObject{}},
        RegistrationCase{"emptyItems", QJsonObject{{"items", QJsonArray{}}}},
        RegistrationCase{"notUuid",
                         QJsonObject{{"items", QJsonArray{QJsonObject{{"recordingId", "42"}}}}}},
        RegistrationCase{"numberId",
                         QJsonObject{{"items", QJsonArray{QJsonObject{{"recordingId", 42}}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Upload, EmptyFileFailsBeforeAnyRegistration) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(0);
    EXPECT_EQ(uploadFailure<RecorderError>(fixture, entry, source).message(), "Файл записи пуст.");
    EXPECT_TRUE(fixture.service.state()["recordings"].toArray().isEmpty());
}

TEST(Upload, MissingFileFailsWithTheFileError) {
    UploadFixture fixture;
    auto [entry, source] = fixture.recording(10);
    QFile::remove(source);
    uploadFailure<PlatformError>(fixture, entry, source);
}

TEST(Upload, AnotherAccountsRecordingIsRefused) {
    UploadFixture fixture;
    auto [entry, source] = fixture.recording(1000);
    entry.owner = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(uploadFailure<RecorderError>(fixture, entry, source).message(),
              "Войдите в аккаунт, из которого сделана запись.");
    EXPECT_TRUE(fixture.service.state()["recordings"].toArray().isEmpty());
}

TEST(Upload, DroppedAnswerAfterTheServiceStoredTheFileCountsAsSuccess) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(200'000);
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recordings/*"},
                                        {"handle", true},
                                        {"dropResponse", true},
                                        {"times", 1}}});
    test::await(fixture.api.upload(entry, source));
    EXPECT_EQ(fixture.recordingState()["sha256"].toString().toLatin1(), sha256Of(source));
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());
}

TEST(Upload, ConnectionDroppedMidBodyWithNothingStoredFailsAsTransport) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(500'000);
    // Without a limit: the network layer itself may resend a request whose connection closed.
    fixture.service.faults({QJsonObject{
        {"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"dropAfterBytes", 1000}}});
    uploadFailure<TransportError>(fixture, entry, source);
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());
    fixture.service.faults({});
    test::await(fixture.api.upload(entry, source));  // the next try goes through
    EXPECT_EQ(fixture.recordingState()["sha256"].toString().toLatin1(), sha256Of(source));
}

struct TransferStatusCase {
    const char* name;
    int status;
    bool checked;  // whether the recording is looked up again after the failure
};

class TransferStatus : public ::testing::TestWithParam<TransferStatusCase> {};

TEST_P(TransferStatus, FailsWithTheStatusMessage) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    fixture.service.faults({QJsonObject{
        {"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"status", GetParam().status}}});
    const RecorderError error = uploadFailure<RecorderError>(fixture, entry, source);
    EXPECT_EQ(error.message(), QString("Сервис вернул HTTP %1.").arg(GetParam().status));
    EXPECT_EQ(error.status(), GetParam().status);
    const QString path =
        "/api/v1/recordings/" + fixture.recordingState()["id"].toString().toUpper();
    EXPECT_EQ(fixture.service.requestsTo("GET", path).size(), GetParam().checked ? 2 : 1);
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, TransferStatus,
                         ::testing::Values(TransferStatusCase{"badRequest", 400, false},
                                           TransferStatusCase{"conflict", 409, true},
                                           TransferStatusCase{"unavailable", 503, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Upload, AnswerWithoutDigestIsNotASuccess) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recordings/*"},
                                        {"status", 200},
                                        {"body", QJsonObject{{"sha256", ""}}}}});
    EXPECT_EQ(uploadFailure<RecorderError>(fixture, entry, source).message(),
              "Сервер не подтвердил сохранение.");
}

TEST(Upload, CancellationEndsTheTransferAndRemovesTheCopy) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(2'000'000);
    fixture.service.faults(
        {QJsonObject{{"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"delayMs", 5000}}});
    QTimer::singleShot(500, &fixture.api, [&fixture] { fixture.api.cancel(); });
    uploadFailure<CancellationError>(fixture, entry, source);
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());
}
