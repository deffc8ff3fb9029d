/*
 * Runs uploads from an API client against a LocalService and compares what the service holds and
 * logs with the file on disk. A test builds an UploadFixture, makes a recording of random bytes,
 * may install faults, awaits the upload, and then reads the service's state, its request log and
 * the two temporary folders. Faults must be installed before the upload they are meant for, and
 * the log is cleared between uploads where only the second one is counted. Expected failures go
 * through uploadFailure, which turns the thrown error into a value to inspect. The client's pauses
 * are replaced by a counter, so long polling is checked without real waiting.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "platform/base/CancellationError.h"
#include "platform/base/PlatformError.h"
#include "service/API.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "service/TransportError.h"
#include "support/Await.h"
#include "support/LocalService.h"

// The upload exchange against the local service over loopback, faults included.

namespace {

// The array starts uninitialised, so the loop has to write all of it. bounded(256) excludes its
// upper end and yields 0 to 255. A size of 0 gives an empty array, which the empty-file test
// relies on.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

// Member order matters: api is built from service.origin and the settings, so both are declared
// before it and outlive it. Recordings and temporary are separate folders, so a source file never
// counts as a leftover. The wait callback keeps this, so a fixture must stay where it was
// constructed.
struct UploadFixture {
    LocalService service;
    TempSettings settings;
    QTemporaryDir recordings;
    QTemporaryDir temporary;  // the temporary folder of the process while the test runs
    API api{service.origin,
            std::make_shared<SessionVault>(SessionVault::Config{
                std::make_shared<MemorySecretStore>(), settings.settings.get(), "test", {}})};
    QString owner;
    int waits = 0;

    // Initialised before the constructor body runs, so it holds the value from before TMPDIR is
    // redirected.
    const QByteArray previousTemporary = qgetenv("TMPDIR");

    UploadFixture() {
        qputenv("TMPDIR", temporary.path().toUtf8());
        owner = service.signIn(api);
        // Returns without suspending and only counts, so a test that expects 120 waits takes no
        // extra time for them.
        api.setWait([this](std::chrono::milliseconds) -> QCoro::Task<void> {
            ++waits;
            co_return;
        });
    }

    ~UploadFixture() {
        // An unset variable and one set to nothing both read as empty, and both end up unset.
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
        // Closing flushes the buffered bytes, so the upload and sha256Of see the complete file.
        file.close();
        // The owner is the account the fixture signed in as, which the upload requires. The UUID
        // is new on each call, so two recordings are separate entries even under one name.
        return {Entry{QUuid::createUuid(), owner, QDateTime::currentDateTimeUtc(), name}, path};
    }

    // Takes the last element of the service's list. With nothing registered it returns an empty
    // object, whose fields read as empty values.
    QJsonObject recordingState() {
        const QJsonArray all = service.state()["recordings"].toArray();
        return all.isEmpty() ? QJsonObject() : all.last().toObject();
    }
    // Counts logged requests whose path ends in "/content", adding each comparison as 0 or 1. The
    // method is not looked at.
    int contentRequests() {
        int count = 0;
        for (const QJsonValue& request : service.requests()) {
            count += request.toObject()["path"].toString().endsWith("/content");
        }
        return count;
    }
    QStringList leftoverTemporaryFiles() { return QDir(temporary.path()).entryList(QDir::Files); }
};

// Hashes from the open file, without loading it whole. toHex writes lower-case digits, and the
// tests compare them case-sensitively with the service's text.
QByteArray sha256Of(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// A pause during which the client goes with its owner; it ends on a later turn of the loop.
QCoro::Task<void> pauseWhileTheClientGoes(API* client) {
    // The pointer is a parameter, copied into the coroutine's own frame, so nothing here needs the
    // calling lambda after the delete. The timer lives in that frame too and survives the
    // suspension. Its zero interval still needs a turn of the event loop, so the upload resumes
    // only after the client is gone.
    delete client;
    QTimer later;
    later.setSingleShot(true);
    later.start(0);
    co_await qCoro(&later, &QTimer::timeout);
}

// Returns a copy of the expected error for the caller to inspect. An error of another type passes
// through and fails the test. The final throw stands outside the try block, so an upload that
// succeeds can't be mistaken for the expected failure.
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
    // The size is 3145745 bytes: 3072 whole KiB and 17 bytes more, so sending it in blocks of that
    // kind ends with a partial one.
    const auto [entry, source] = fixture.recording(3 * 1024 * 1024 + 17, "local-name.mp4");
    // Taken before the upload, so that it can show both that the right bytes arrived and that the
    // source did not change.
    const QByteArray before = sha256Of(source);
    test::await(fixture.api.upload(entry, source));

    const QJsonObject stored = fixture.recordingState();
    EXPECT_EQ(stored["sha256"].toString().toLatin1(), before);
    EXPECT_EQ(stored["entryId"].toString().toUpper(), entry.idText());
    EXPECT_EQ(stored["size"].toInteger(), 3 * 1024 * 1024 + 17);
    EXPECT_EQ(sha256Of(source), before) << "the source is never modified";

    const QJsonObject registration = stored["registration"].toObject();
    // The registration carries the recording's own name, while the multipart body below uses a
    // fixed one.
    EXPECT_EQ(registration["fileName"].toString(), "local-name.mp4");
    EXPECT_EQ(registration["contentType"].toString(), "video/mp4");
    EXPECT_EQ(registration["sizeBytes"].toInteger(), 3 * 1024 * 1024 + 17);
    // Qt::ISODate has no milliseconds, so the comparison is in whole seconds.
    EXPECT_EQ(registration["recordedAt"].toString(), entry.date.toString(Qt::ISODate));

    // The body, byte for byte: the file between two pieces naming the part "meeting.mp4", with
    // the upper-case UUID boundary of the request's type.
    const QJsonArray content = fixture.service.requestsTo(
        "PUT", "/api/v1/recordings/" + stored["id"].toString().toUpper() + "/content");
    // Must be an ASSERT, because content[0] is read below.
    ASSERT_EQ(content.size(), 1);
    QString type;
    for (const auto& [name, value] : headersOf(content[0].toObject())) {
        // HTTP header names are case-insensitive, so the match must not depend on how the client
        // spells this one.
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            type = value;
        }
    }
    const QString prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(type.startsWith(prefix)) << type.toStdString();
    const QByteArray boundary = type.mid(prefix.size()).toLatin1();
    // fromString gives a null UUID for malformed text. It accepts either letter case, hence the
    // separate upper-case check.
    EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(boundary)).isNull());
    EXPECT_EQ(boundary, boundary.toUpper());

    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The CRLF before the last boundary belongs to the delimiter and not to the file, and the two
    // closing dashes end the body. The service reports only a length and a digest, so the expected
    // body is rebuilt here and compared through those.
    const QByteArray body = "--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"file\"; "
                            "filename=\"meeting.mp4\"\r\nContent-Type: video/mp4\r\n\r\n" +
                            file.readAll() + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(content[0].toObject()["bodyLength"].toInteger(), body.size());
    EXPECT_EQ(content[0].toObject()["bodySha256"].toString().toLatin1(),
              QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
}

// The body is streamed from the recording itself: at no moment of the upload does a copy of it
// exist, neither in the temporary folder nor beside the recording.
TEST(Upload, NoCopyOfTheRecordingIsWritten) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1'000'000);
    // The service holds the body half-way for a while, so that the look below sees the transfer.
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recordings/*"},
                                        {"stallAfterBytes", 300'000},
                                        {"delayMs", 1500}}});
    // The names present before the upload are the baseline; a name outside it counts as a copy.
    const QStringList recordings = QDir(fixture.recordings.path()).entryList(QDir::Files);
    QStringList seen;
    int looks = 0;
    QTimer look;
    // Runs inside the event loop of await, while the transfer is in progress. The timer is
    // declared after seen and looks, so it is destroyed before the variables its callback refers
    // to.
    QObject::connect(&look, &QTimer::timeout, [&] {
        ++looks;
        seen << fixture.leftoverTemporaryFiles();
        for (const QString& name : QDir(fixture.recordings.path()).entryList(QDir::Files)) {
            if (!recordings.contains(name)) {
                seen << name;
            }
        }
    });
    look.start(20);
    test::await(fixture.api.upload(entry, source));
    look.stop();
    // Without this check an empty list could mean that nobody looked. A 1500 ms stall has room for
    // about 75 looks at 20 ms, so more than 20 leaves slack for a slow machine.
    EXPECT_GT(looks, 20);
    EXPECT_EQ(seen, QStringList());
    EXPECT_EQ(fixture.recordingState()["sha256"].toString().toLatin1(), sha256Of(source));
}

TEST(Upload, RepeatedUploadOfAStoredFileSendsNoContent) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    test::await(fixture.api.upload(entry, source));
    // Drops the first upload's requests, so the count below belongs to the second alone.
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
    // The counter runs from the fixture's creation, so 3 also says that the first upload did not
    // wait at all.
    EXPECT_EQ(fixture.waits, 3);
    EXPECT_EQ(fixture.contentRequests(), 0);
}

TEST(Upload, StillSavingAfterEveryWaitGivesUp) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    test::await(fixture.api.upload(entry, source));
    // 1000 is far above the 120 waits expected below, so it is the client's own limit that ends
    // the polling.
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
    // Contains letters, so the upper-case form differs and the path check can tell the two apart.
    const QString lower = "9a8b7c6d-1111-4222-8333-abcdefabcdef";
    fixture.service.faults({QJsonObject{
        {"method", "PUT"},
        {"path", "/api/v1/recorder/uploads/*"},
        {"status", 200},
        {"body", QJsonObject{{"items", QJsonArray{QJsonObject{{"recordingId", lower}}}}}}}});
    uploadFailure<RecorderError>(fixture, entry, source);  // the service never heard of it
    EXPECT_EQ(fixture.service.requestsTo("GET", "/api/v1/recordings/" + lower.toUpper()).size(), 1);
}

// The name becomes the end of the test's name, as in FailsWithTheRegistrationMessage/numberId, so
// it may hold only letters, digits and underscores.
struct RegistrationCase {
    const char* name;
    QJsonValue body;
};

class UnusableRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(UnusableRegistration, FailsWithTheRegistrationMessage) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    // The status is 200, so the failure has to come from reading the body and not from the HTTP
    // code.
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recorder/uploads/*"},
                                        {"status", 200},
                                        {"body", GetParam().body}}});
    EXPECT_EQ(uploadFailure<RecorderError>(fixture, entry, source).message(),
              "Не удалось получить номер загрузки.");
}

// The cases go one step deeper each time: no list, an empty list, a string that is not a UUID, and
// an id that is not a string.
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
    // The service has no recording, so the file was rejected before it was registered.
    EXPECT_TRUE(fixture.service.state()["recordings"].toArray().isEmpty());
}

TEST(Upload, MissingFileFailsWithTheFileError) {
    UploadFixture fixture;
    // Only the file is removed. The entry and path stay valid, and the error must carry that path
    // as its detail.
    auto [entry, source] = fixture.recording(10);
    QFile::remove(source);
    const PlatformError error = uploadFailure<PlatformError>(fixture, entry, source);
    EXPECT_EQ(error.description(), "Файл не найден.");
    EXPECT_EQ(error.detail(), source);
}

TEST(Upload, AnotherAccountsRecordingIsRefused) {
    UploadFixture fixture;
    auto [entry, source] = fixture.recording(1000);
    // Changes only the entry's owner while the client stays signed in as the fixture's account, so
    // the mismatch alone causes the refusal.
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
                                        {"dropResponse", true}}});
    test::await(fixture.api.upload(entry, source));
    EXPECT_EQ(fixture.recordingState()["sha256"].toString().toLatin1(), sha256Of(source));
    // A single content request shows that the lost answer was settled without sending the file
    // again.
    EXPECT_EQ(fixture.contentRequests(), 1);
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());
}

TEST(Upload, ConnectionDroppedMidBodyWithNothingStoredFailsAsTransport) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(500'000);
    // The connection ends after 1000 bytes of a body of more than 500,000, so the service can't
    // have the whole file.
    fixture.service.faults({QJsonObject{
        {"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"dropAfterBytes", 1000}}});
    const TransportError error = uploadFailure<TransportError>(fixture, entry, source);
    EXPECT_EQ(error.description(), "Соединение с сервисом прервалось.");
    EXPECT_EQ(fixture.contentRequests(), 1);
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());
    // An empty list removes the fault. The same entry is then uploaded again, so a failed try must
    // not block a later one.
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
    // The pattern does not match the registration path, so the recording is registered normally
    // and has an id to look up below.
    fixture.service.faults({QJsonObject{
        {"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"status", GetParam().status}}});
    const RecorderError error = uploadFailure<RecorderError>(fixture, entry, source);
    EXPECT_EQ(error.message(), QString("Сервис вернул HTTP %1.").arg(GetParam().status));
    EXPECT_EQ(error.status(), GetParam().status);
    const QString path =
        "/api/v1/recordings/" + fixture.recordingState()["id"].toString().toUpper();
    // One lookup happens in either case; a checked status adds a second. So 503 gives two GET
    // requests and 400 gives one.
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
    // A status of 200 alone must not count as confirmation that the file was stored.
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recordings/*"},
                                        {"status", 200},
                                        {"body", QJsonObject{{"sha256", ""}}}}});
    EXPECT_EQ(uploadFailure<RecorderError>(fixture, entry, source).message(),
              "Сервер не подтвердил сохранение.");
}

TEST(Upload, CancellationEndsTheTransferAndLeavesNothingBehind) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(2'000'000);
    fixture.service.faults(
        {QJsonObject{{"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"delayMs", 5000}}});
    // Fires inside the event loop of await, at 500 ms, while the 5000 ms delay still holds the
    // exchange open. With the client as its context, the callback is dropped if the client is
    // destroyed first.
    QTimer::singleShot(500, &fixture.api, [&fixture] { fixture.api.cancel(); });
    uploadFailure<CancellationError>(fixture, entry, source);
    EXPECT_TRUE(fixture.leftoverTemporaryFiles().isEmpty());
}

// The pause between checks may outlast the client (a wait of its owner's); the upload then ends
// as cancelled without touching the client again.
TEST(Upload, ClientGoneDuringAPauseEndsTheUploadAsCancelled) {
    UploadFixture fixture;
    const auto [entry, source] = fixture.recording(1000);
    // Stores the file through the fixture's client, so the second client finds it registered and
    // starts with a status check.
    test::await(fixture.api.upload(entry, source));
    fixture.service.faults(
        {QJsonObject{{"method", "GET"}, {"path", "/api/v1/recordings/*"}, {"uploadingChecks", 3}}});
    // A raw pointer, because pauseWhileTheClientGoes deletes the client during the upload. It must
    // not be used or deleted here after that.
    auto* client = new API(
        fixture.service.origin,
        std::make_shared<SessionVault>(SessionVault::Config{
            std::make_shared<MemorySecretStore>(), fixture.settings.settings.get(), "test", {}}));
    // The second client has to be on the account that owns the entry, or the upload would be
    // refused before any check.
    ASSERT_EQ(fixture.service.signIn(*client), entry.owner);
    client->setWait(
        [client](std::chrono::milliseconds) { return pauseWhileTheClientGoes(client); });
    // Comes after the sign-in, so only the upload's requests are counted.
    fixture.service.clearRequests();
    EXPECT_THROW(test::await(client->upload(entry, source)), CancellationError);
    // One check, then nothing more from the client that is gone.
    int checks = 0;
    for (const QJsonValue& request : fixture.service.requests()) {
        checks += request.toObject()["path"].toString().startsWith("/api/v1/recordings/");
    }
    // The fault would answer three checks as still saving, so stopping at one shows that the
    // upload ended with the client.
    EXPECT_EQ(checks, 1);
}
