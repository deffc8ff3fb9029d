/*
 * Runs the account model against a local service and checks sign-in, restore, sign-out, profile,
 * allowance and the upload of queued recordings. The fixture signs a model in without the browser,
 * puts finished recordings into its queue and answers the browser page for the tests that go
 * through the real login. Faults set on the service slow down, fail or replace chosen answers, and
 * have to be set before the call they are meant for. Results are read from three sides: the
 * model's properties and signals, the files left in the queue folder, and the service's own state.
 * Restore and login start a drain without waiting for it, so tests that look at its outcome wait
 * until uploading has ended.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "service/API.h"
#include "service/BrowserLogin.h"
#include "service/CookieJar.h"
#include "service/SessionVault.h"
#include "support/Await.h"
#include "support/DamagedQueueFiles.h"
#include "support/LocalService.h"
#include "support/ModelFixture.h"

// The model's account flows and upload drain against the local service.

namespace {

// The account the service uses when a sign-in names no user. Queue entries need this exact id as
// their owner to be uploaded by the default session.
const QString defaultUser = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

struct FlowFixture : ModelFixture {
    FlowFixture() {
        // Replaces the client's pause with one that ends at once, so the tests do not spend real
        // time in it.
        api->setWait([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    }

    // Signs the model in the way a restored session would, without the browser.
    void signIn(const QString& user = QString()) {
        // The client needs a valid session and the model an owner; the two have to name the same
        // user, or the queue would be read for one account and uploaded as another.
        service.signIn(*api, user);
        model->setOwner(user.isEmpty() ? defaultUser : user);
    }

    // A finished recording of `size` bytes in the queue of `owner`.
    Entry queueRecording(const QString& owner, int secondsAgo, qsizetype size = 4096) {
        // The queue folder has to exist before the recording is written into it.
        model->queue().create();
        // The age decides the place in the queue: an entry made 30 seconds ago is uploaded before
        // one made 20 seconds ago.
        const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
        const QUuid id = QUuid::createUuid();
        const Entry entry{id, owner, date, UploadQueue::recordingFileName(date, id)};
        QFile file(model->queue().recordingFile(entry));
        file.open(QIODevice::WriteOnly);
        // The fill byte depends on the age, so recordings made with different ages can differ in
        // content: 30 gives 'e' (30 % 26 = 4), 20 gives 'u' and 10 gives 'k'.
        file.write(QByteArray(size, char('a' + secondsAgo % 26)));
        file.close();
        // Added last, when the recording is complete and closed, so a drain that is already
        // running cannot pick up an entry whose file is unfinished.
        model->queue().add(entry);
        return entry;
    }

    // The browser part of a sign-in: the service issues a code for the page's challenge.
    void answerSignInAs(const QString& user) {
        // The handler runs later, when login opens the page, so the user is captured by value. The
        // challenge is in the fragment of the address, after the '#', which is why the fragment is
        // parsed as a query.
        workspace->onPage = [this, user](const QUrl& page) {
            const QString challenge = QUrlQuery(page.fragment()).queryItemValue("challenge");
            const QString code =
                service
                    .admin("POST", "/__admin/code",
                           QJsonObject{{"challenge", challenge}, {"userId", user}})["code"]
                    .toString();
            // Hands the code back to the waiting login, as the page would after the user's
            // consent; the service issued it for this challenge.
            FakeWorkspace::callBack(page, code);
            return true;
        };
    }

    // Counts finished uploads only. A recording that the service has registered but not yet stored
    // adds 0, because the comparison is added as a number.
    int stored() {
        int count = 0;
        for (const QJsonValue& recording : service.state()["recordings"].toArray()) {
            count += recording.toObject()["status"].toString() == "STORED";
        }
        return count;
    }

    // True at once if no drain is running, so call it after the step that starts one. False means
    // the time ran out.
    bool waitForDrain(int ms = 20000) {
        return QTest::qWaitFor([this] { return !model->uploading(); }, ms);
    }

    // Replaces the service's profile answer with the given object under status 200, so the model's
    // reading of unusual profiles can be tested.
    void profileAnswers(const QJsonObject& profile) {
        service.faults({QJsonObject{
            {"method", "GET"}, {"path", "/api/auth/me"}, {"status", 200}, {"body", profile}}});
    }
};

}  // namespace

TEST(Drain, UploadsThreeEntriesInOrderCountingDown) {
    FlowFixture fixture;
    fixture.signIn();
    const Entry first = fixture.queueRecording(defaultUser, 30);
    const Entry second = fixture.queueRecording(defaultUser, 20);
    const Entry third = fixture.queueRecording(defaultUser, 10);
    // Connected after the recordings are queued, so the list holds just what the drain reports:
    // the full count first, then one less after each upload.
    QList<int> pending;
    QObject::connect(fixture.model.get(), &Dededada::pendingChanged,
                     [&] { pending << fixture.model->pending(); });

    test::await(fixture.model->drain());
    EXPECT_EQ(pending, (QList<int>{3, 2, 1, 0}));
    EXPECT_EQ(fixture.model->message(), "Запись загружена в Vornic Dozadu.");
    EXPECT_FALSE(fixture.model->uploading());

    QStringList order;
    // The service lists recordings in the order it received them. Their ids are brought to upper
    // case because idText() gives them that way.
    for (const QJsonValue& recording : fixture.service.state()["recordings"].toArray()) {
        order << recording.toObject()["entryId"].toString().toUpper();
    }
    EXPECT_EQ(order, (QStringList{first.idText(), second.idText(), third.idText()}));
    // An upload removes the entry from the queue, but the recording itself stays on the user's
    // disk.
    for (const Entry& entry : {first, second, third}) {
        EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(entry)));
        EXPECT_TRUE(QFile::exists(fixture.model->queue().recordingFile(entry)));
    }
}

TEST(Drain, StopsAtTheFirstFailureKeepingTheRest) {
    FlowFixture fixture;
    fixture.signIn();
    const Entry first = fixture.queueRecording(defaultUser, 30);
    const Entry second = fixture.queueRecording(defaultUser, 20);
    const Entry third = fixture.queueRecording(defaultUser, 10);
    // The fault names the second entry alone, so the first goes through and the count falls from 3
    // to 2. The third would succeed if it were tried; its remaining queue file shows that the
    // drain stopped.
    fixture.service.faults({QJsonObject{{"method", "PUT"},
                                        {"path", "/api/v1/recorder/uploads/" + second.idText()},
                                        {"status", 500}}});
    test::await(fixture.model->drain());
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(first)));
    EXPECT_TRUE(QFile::exists(fixture.model->queue().queueFile(second)));
    EXPECT_TRUE(QFile::exists(fixture.model->queue().queueFile(third)));
    EXPECT_EQ(fixture.model->pending(), 2);
    EXPECT_EQ(fixture.model->message(),
              "Не удалось загрузить запись. Файл сохранён. Сервис вернул HTTP 500.");
    EXPECT_FALSE(fixture.model->uploading());
}

TEST(Drain, LeavesOtherAccountsEntriesAlone) {
    FlowFixture fixture;
    fixture.signIn();
    const Entry mine = fixture.queueRecording(defaultUser, 20);
    // Older than the user's own entry, so it would come first if the drain did not look at the
    // owner. It stays queued for its own account and is not counted as pending.
    const Entry theirs = fixture.queueRecording("7d1e0000-0000-4000-8000-000000000001", 30);
    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.model->pending(), 0);
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(mine)));
    EXPECT_TRUE(QFile::exists(fixture.model->queue().queueFile(theirs)));
    EXPECT_EQ(fixture.service.state()["recordings"].toArray().size(), 1);
}

TEST(Drain, WhileSignedOutChangesNothing) {
    FlowFixture fixture;
    // A value that does not match the queue, which holds one entry: a drain that recounted before
    // looking for an owner would overwrite it.
    fixture.model->setPending(5);
    fixture.queueRecording(defaultUser, 10);
    // Catches even a short switch to uploading and back, which the final state alone would not
    // show.
    QSignalSpy uploading(fixture.model.get(), &Dededada::uploadingChanged);
    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.model->pending(), 5);
    EXPECT_EQ(uploading.count(), 0);
    EXPECT_EQ(fixture.model->message(), "");
}

// Every kind of damaged queue file at once beside a good recording: none holds it back.
TEST(Drain, DamagedQueueFilesAreSetAsideAndTheGoodRecordingUploaded) {
    FlowFixture fixture;
    QTemporaryDir outside;
    fixture.signIn();
    const Entry good = fixture.queueRecording(defaultUser, 10);
    const QString queueFolder = fixture.model->queue().queueFolder();
    QStringList told;
    // The expected notes are collected before the drain, while the damaged files still have their
    // first names.
    for (const DamagedQueueFile& bad : DamagedQueueFile::all(defaultUser)) {
        ASSERT_TRUE(bad.write(queueFolder, outside.path())) << bad.name;
        told << "Файл очереди загрузки повреждён: он отложен как «" + bad.fileName() +
                    ".damaged» и сохранён.";
    }

    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.stored(), 1);
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(good)));
    EXPECT_EQ(fixture.model->pending(), 0);
    for (const DamagedQueueFile& bad : DamagedQueueFile::all(defaultUser)) {
        const QString path = queueFolder + "/" + bad.fileName();
        // exists() follows a symbolic link and is false for one whose target is missing, so the
        // link itself is asked about as well.
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << bad.name;
        const QFileInfo aside(path + ".damaged");
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << bad.name;
    }
    const QString message = fixture.model->message();
    EXPECT_TRUE(message.startsWith("Запись загружена в Vornic Dozadu. ")) << message.toStdString();
    // The notes follow the success text, but their order among themselves is left open.
    for (const QString& line : told) {
        EXPECT_TRUE(message.contains(line)) << line.toStdString();
    }

    // Set aside once: the next drain has nothing more to tell.
    fixture.queueRecording(defaultUser, 5);
    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.model->message(), "Запись загружена в Vornic Dozadu.");
}

TEST(Drain, RecordingQueuedDuringTheDrainIsTakenByIt) {
    FlowFixture fixture;
    fixture.signIn();
    fixture.queueRecording(defaultUser, 30);
    // Holds back the first matching PUT for 400 ms, once. The timer below fires after 150 ms, so
    // the new entry arrives while the first upload is still waiting and the drain has to look at
    // the queue again to find it.
    fixture.service.faults({QJsonObject{
        {"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"delayMs", 400}, {"times", 1}}});
    Entry late;
    QTimer::singleShot(150, [&] { late = fixture.queueRecording(defaultUser, 0); });
    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.model->pending(), 0);
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(late)));
    EXPECT_EQ(fixture.service.state()["recordings"].toArray().size(), 2);
}

TEST(Account, RestoreLoadsProfileAllowanceDevicesAndQueueOnce) {
    FlowFixture fixture;
    fixture.storeSession();
    fixture.audio->devices = {{"test_mic", "Test Microphone"}};
    const Entry queued = fixture.queueRecording(defaultUser, 10);
    QList<Phase> phases;
    QObject::connect(fixture.model.get(), &Dededada::phaseChanged,
                     [&] { phases << fixture.model->phase(); });

    test::await(fixture.model->restore());
    // Idle is reached when the account data is loaded, without waiting for the upload.
    EXPECT_EQ(phases, (QList<Phase>{Phase::restoring, Phase::idle}));
    EXPECT_EQ(fixture.model->owner(), defaultUser);
    EXPECT_EQ(fixture.model->account(), "Анна Петрова");
    EXPECT_TRUE(fixture.model->quota().has_value());
    EXPECT_EQ(fixture.model->microphones().size(), 1);
    // The drain was started, not awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.model->uploading(); }, 10000));
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(queued)));

    // The stored session is still valid, so a second restore that did any work would fill the
    // owner in again.
    fixture.model->setOwner("");
    test::await(fixture.model->restore());
    EXPECT_EQ(fixture.model->owner(), "") << "a second restore does nothing";
}

TEST(Account, RestoreWithoutStoredSessionStaysSignedOutQuietly) {
    FlowFixture fixture;
    test::await(fixture.model->restore());
    EXPECT_EQ(fixture.model->owner(), "");
    EXPECT_EQ(fixture.model->message(), "");
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
}

TEST(Account, RestoredSessionThatTheServiceRejectsSignsOutLocally) {
    FlowFixture fixture;
    // The secret is a JSON array of cookie name, value and path, filed under the service name and
    // the origin. The service does not know this value and refuses the session.
    fixture.secrets->items.insert({SessionVault::service, fixture.service.origin},
                                  R"(["PRAVIX_SESSION","expired","/"])");
    test::await(fixture.model->restore());
    EXPECT_EQ(fixture.model->owner(), "");
    EXPECT_EQ(fixture.model->message(), "Сессия завершилась. Войдите снова.");
    EXPECT_TRUE(fixture.api->cookies().all().isEmpty());
    // Polled, because the record may leave the store a little after restore itself has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.secrets->items.isEmpty(); }, 2000));
}

TEST(Account, TheModelTalksThroughTheServiceClientItIsGiven) {
    FlowFixture fixture;
    // The session is in a store of the client's own, not in the platform's.
    auto ownStore = std::make_shared<MemorySecretStore>();
    const QJsonObject session = fixture.service.admin("POST", "/__admin/session").toObject();
    // Stored in the same form and under the same key the vault reads: name, value and path as
    // compact JSON.
    ownStore->items.insert(
        {SessionVault::service, fixture.service.origin},
        QJsonDocument(QJsonArray{session["name"], session["value"], session["path"]})
            .toJson(QJsonDocument::Compact));
    auto client = std::make_unique<API>(
        fixture.service.origin, SessionVault::forBundle(ownStore, *fixture.settings.settings));
    // Replaces the fixture's model with one that owns the new client.
    fixture.model =
        std::make_unique<Dededada>(fixture.platform, *fixture.settings.settings, std::move(client));

    test::await(fixture.model->restore());
    EXPECT_EQ(fixture.model->owner(), defaultUser);
    // The platform's store was empty from the start and has to stay so: neither reading the
    // session nor saving it may go there.
    EXPECT_TRUE(fixture.secrets->items.isEmpty());
}

// One profile answer and what the model makes of it; an empty message means that the profile was
// accepted.
struct ProfileCase {
    const char* name;
    QJsonObject profile;
    const char* owner;
    const char* account;
    const char* message;
};

class Profile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profile, SetsOwnerAndAccountName) {
    FlowFixture fixture;
    // The value does not matter, since the profile answer is replaced below, but without a stored
    // record restore would end before asking for the profile.
    fixture.secrets->items.insert({SessionVault::service, fixture.service.origin},
                                  R"(["PRAVIX_SESSION","any","/"])");
    fixture.profileAnswers(GetParam().profile);
    test::await(fixture.model->restore());
    EXPECT_EQ(fixture.model->owner(), GetParam().owner);
    EXPECT_EQ(fixture.model->account(), GetParam().account);
    EXPECT_EQ(fixture.model->message(), GetParam().message);
}

// A display name wins even when it is empty; only a null or absent one falls back to the user
// name, and then to a general word. The id has to be text in UUID form and keeps its letter case.
// Any other id leaves owner and account empty and sets the message.
INSTANTIATE_TEST_SUITE_P(
    Answers, Profile,
    ::testing::Values(
        ProfileCase{"displayName",
                    {{"id", defaultUser}, {"display_name", "Анна"}, {"username", "anna"}},
                    "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192",
                    "Анна",
                    ""},
        ProfileCase{"nullDisplayName",
                    {{"id", defaultUser}, {"display_name", QJsonValue()}, {"username", "ivan"}},
                    "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192",
                    "ivan",
                    ""},
        ProfileCase{"emptyDisplayNameCounts",
                    {{"id", defaultUser}, {"display_name", ""}, {"username", "ivan"}},
                    "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192",
                    "",
                    ""},
        ProfileCase{"noNames",
                    {{"id", defaultUser}},
                    "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192",
                    "Аккаунт",
                    ""},
        ProfileCase{"upperCaseIdKeptAsSent",
                    {{"id", "3F0C5E2A-9B1D-4C7E-8A55-2D4E6F708192"}},
                    "3F0C5E2A-9B1D-4C7E-8A55-2D4E6F708192",
                    "Аккаунт",
                    ""},
        ProfileCase{"idNotAUuid", {{"id", "123"}}, "", "", "Не удалось получить профиль."},
        ProfileCase{"idNotText", {{"id", 123}}, "", "", "Не удалось получить профиль."}),
    [](const auto& info) { return std::string(info.param.name); });

// One usage answer and the allowance it gives. No quota here means that the answer cannot be read
// and the earlier allowance stays.
struct UsageCase {
    const char* name;
    QJsonObject usage;
    std::optional<Quota> quota;
};

class Allowance : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Allowance, IsComputedFromLimitAndUse) {
    FlowFixture fixture;
    fixture.signIn();
    // A recognisable allowance set beforehand, so a kept value can be told from a cleared or
    // recomputed one.
    const Quota before{"Before", 1, 2};
    fixture.model->setQuota(before);
    fixture.service.faults({QJsonObject{{"method", "GET"},
                                        {"path", "/api/v1/usage"},
                                        {"status", 200},
                                        {"body", GetParam().usage}}});
    test::await(fixture.model->refreshUsage());
    EXPECT_EQ(fixture.model->quota(), GetParam().quota.value_or(before));
}

// The remainder is limit minus use and does not fall below zero: 3600000 - 600000 leaves 3000000,
// while 3600000 - 4000000 gives 0. Each word of the plan code gets a capital, so "TEAM plus"
// becomes "Team Plus". A limit sent as text is not converted, and a missing use is not taken for
// zero.
INSTANTIATE_TEST_SUITE_P(
    Answers, Allowance,
    ::testing::Values(UsageCase{"overused",
                                {{"plan_code", "pro"},
                                 {"transcription_limit_ms", 3600000},
                                 {"transcription_used_ms", 4000000}},
                                Quota{"Pro", 0, 3600000}},
                      UsageCase{"left",
                                {{"plan_code", "TEAM plus"},
                                 {"transcription_limit_ms", 3600000},
                                 {"transcription_used_ms", 600000}},
                                Quota{"Team Plus", 3000000, 3600000}},
                      UsageCase{"noPlan",
                                {{"transcription_limit_ms", 1000}, {"transcription_used_ms", 0}},
                                Quota{"", 1000, 1000}},
                      UsageCase{"limitNotInteger",
                                {{"plan_code", "pro"},
                                 {"transcription_limit_ms", "1000"},
                                 {"transcription_used_ms", 0}},
                                std::nullopt},
                      UsageCase{"usedMissing",
                                {{"plan_code", "pro"}, {"transcription_limit_ms", 1000}},
                                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Account, FailedAllowanceRequestClearsTheQuotaWithoutMessage) {
    FlowFixture fixture;
    fixture.signIn();
    fixture.model->setQuota(Quota{"Pro", 1, 2});
    fixture.service.faults({QJsonObject{{"path", "/api/v1/usage"}, {"status", 500}}});
    test::await(fixture.model->refreshUsage());
    // Unlike an answer that cannot be read, which keeps the earlier allowance, a failed request
    // clears it.
    EXPECT_FALSE(fixture.model->quota());
    EXPECT_EQ(fixture.model->message(), "");
}

TEST(Account, LateAllowanceAnswerAfterSignOutIsIgnored) {
    FlowFixture fixture;
    fixture.signIn();
    // The delay of 600 ms lets the sign-out below finish while the allowance request is still
    // open.
    fixture.service.faults({QJsonObject{{"path", "/api/v1/usage"}, {"delayMs", 600}}});
    bool refreshed = false;
    // The model and the flag are parameters and not captures, because a coroutine keeps copies of
    // its parameters, while captures live in the lambda object.
    auto refresh = [](Dededada* model, bool* done) -> QCoro::Task<void> {
        co_await model->refreshUsage();
        *done = true;
    };
    // Started without being awaited: it runs up to its request and goes on from the event loop
    // while the sign-out is awaited.
    refresh(fixture.model.get(), &refreshed);
    test::await(fixture.model->logout());
    EXPECT_EQ(fixture.model->owner(), "");
    // Waits until the late answer has been handled; checked any earlier, the missing quota would
    // say nothing about it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 5000));
    EXPECT_FALSE(fixture.model->quota());
}

TEST(Account, BrowserSignInSavesTheSessionAndComesToTheFront) {
    FlowFixture fixture;
    // Has to be in place before login, which opens the page and then waits for the code.
    fixture.answerSignInAs(defaultUser);
    QList<QString> messages;
    QObject::connect(fixture.model.get(), &Dededada::messageChanged,
                     [&] { messages << fixture.model->message(); });
    test::await(fixture.model->login());

    EXPECT_EQ(fixture.model->owner(), defaultUser);
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    EXPECT_EQ(fixture.model->message(), "");
    // The prompt comes first and is gone by the end, since the final message is empty. value(0)
    // gives an empty text if no message came, so the check fails without reading past the list.
    EXPECT_EQ(messages.value(0), "Подтвердите вход в браузере.");
    EXPECT_EQ(fixture.workspace->activations, 1);
    ASSERT_EQ(fixture.workspace->opened.size(), 1);
    EXPECT_TRUE(fixture.workspace->opened[0].toString().startsWith(fixture.service.origin +
                                                                   "/recorder.html#port="));
    const QByteArray record =
        fixture.secrets->items.value({SessionVault::service, fixture.service.origin});
    EXPECT_TRUE(record.startsWith("[\"PRAVIX_SESSION\"")) << record.toStdString();
}

TEST(Account, CancelledSignInEndsQuietly) {
    FlowFixture fixture;
    // The page opens but nobody answers it. The cancel comes 50 ms later from the event loop, when
    // login is already waiting for the browser.
    fixture.workspace->onPage = [&fixture](const QUrl&) {
        QTimer::singleShot(50, [&fixture] { fixture.model->browser().cancel(); });
        return true;
    };
    test::await(fixture.model->login());
    EXPECT_EQ(fixture.model->owner(), "");
    EXPECT_EQ(fixture.model->message(), "");
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
}

TEST(Account, BrowserThatCannotOpenIsReported) {
    FlowFixture fixture;
    fixture.workspace->opens = false;
    test::await(fixture.model->login());
    EXPECT_EQ(fixture.model->message(), "Не удалось открыть браузер.");
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
}

TEST(Account, SignInAndOutDoNothingWhileUploading) {
    FlowFixture fixture;
    fixture.signIn();
    // Set by hand with no drain behind it, so the flag stays up during both calls and it alone has
    // to hold them back.
    fixture.model->setUploading(true);
    test::await(fixture.model->login());
    test::await(fixture.model->logout());
    EXPECT_TRUE(fixture.workspace->opened.isEmpty());
    EXPECT_EQ(fixture.model->owner(), defaultUser);
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
}

TEST(Account, SignOutEndsTheSessionEverywhere) {
    FlowFixture fixture;
    fixture.answerSignInAs(defaultUser);
    test::await(fixture.model->login());
    ASSERT_EQ(fixture.model->owner(), defaultUser);
    ASSERT_TRUE(fixture.waitForDrain()) << "sign-out waits for the drain the sign-in started";

    test::await(fixture.model->logout());
    EXPECT_EQ(fixture.model->owner(), "");
    EXPECT_EQ(fixture.model->account(), "");
    EXPECT_FALSE(fixture.model->quota());
    EXPECT_EQ(fixture.model->pending(), 0);
    EXPECT_TRUE(fixture.api->cookies().all().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.secrets->items.isEmpty(); }, 2000));
    const QJsonArray sessions = fixture.service.state()["sessions"].toArray();
    // Without this an empty list would let the loop below pass without checking a session.
    ASSERT_FALSE(sessions.isEmpty());
    for (const QJsonValue& session : sessions) {
        EXPECT_FALSE(session.toObject()["endedAt"].isNull()) << "the service session ended";
    }
}

TEST(Account, FailedSignOutKeepsTheUserSignedIn) {
    FlowFixture fixture;
    fixture.signIn();
    // The service has to confirm the end of the session before the model lets go of the account;
    // on an error the owner stays and the user can try again.
    fixture.service.faults({QJsonObject{{"path", "/api/auth/logout"}, {"status", 500}}});
    test::await(fixture.model->logout());
    EXPECT_EQ(fixture.model->owner(), defaultUser);
    EXPECT_EQ(fixture.model->message(), "Сервис вернул HTTP 500.");
}

TEST(Drain, ARecordingStartsAndFinishesWhileASlowDrainRunsAndIsUploadedByIt) {
    FlowFixture fixture;
    fixture.storeSession();
    fixture.queueRecording(defaultUser, 30);
    // Slows just the first matching PUT, by 1500 ms, which leaves time to record and stop while it
    // is open. The upload of the new recording is not delayed.
    fixture.service.faults({QJsonObject{
        {"method", "PUT"}, {"path", "/api/v1/recordings/*"}, {"delayMs", 1500}, {"times", 1}}});

    test::await(fixture.model->restore());
    EXPECT_EQ(fixture.model->phase(), Phase::idle) << "the profile is loaded: the drain runs on";
    EXPECT_TRUE(fixture.model->uploading());

    // An upload in progress holds back sign-in and sign-out, but must not hold back a recording.
    test::await(fixture.model->start());
    ASSERT_EQ(fixture.model->phase(), Phase::recording) << fixture.model->message().toStdString();
    test::await(fixture.model->stop());
    // stop() may return before the recording is fully put away; the phase turns idle when it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.model->phase() == Phase::idle; }, 5000));
    EXPECT_TRUE(fixture.model->uploading()) << "the first upload is still being answered";

    ASSERT_TRUE(fixture.waitForDrain());
    // The entry queued at the start and the one just recorded, both taken by the drain that
    // restore began.
    EXPECT_EQ(fixture.stored(), 2);
    EXPECT_EQ(fixture.model->pending(), 0);
    EXPECT_EQ(fixture.model->message(), "Запись загружена в Vornic Dozadu.");
}

TEST(Drain, AnEntryWhoseRecordingWasDeletedIsSetAsideAndTheNextUploaded) {
    FlowFixture fixture;
    fixture.signIn();
    const Entry gone = fixture.queueRecording(defaultUser, 30);
    const Entry next = fixture.queueRecording(defaultUser, 20);
    // Leaves the queue file without its recording, as when the user deletes the audio by hand. It
    // is the older of the two, so the drain meets it first.
    QFile::remove(fixture.model->queue().recordingFile(gone));

    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.stored(), 1);
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(next)));
    EXPECT_FALSE(QFile::exists(fixture.model->queue().queueFile(gone)));
    // The entry is renamed and not deleted. It no longer counts as pending, and the success text
    // is followed by a note that names the recording.
    EXPECT_TRUE(QFile::exists(fixture.model->queue().queueFile(gone) + ".orphaned"));
    EXPECT_EQ(fixture.model->pending(), 0);
    EXPECT_EQ(fixture.model->message(), "Запись загружена в Vornic Dozadu. Файл записи «" +
                                            gone.filename +
                                            "» не найден: запись убрана из очереди загрузки.");

    // The next drain has nothing left to fail on.
    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.stored(), 1);
    EXPECT_FALSE(fixture.model->message().startsWith("Не удалось"));
}

TEST(Drain, AQueueFileNotNamedAfterItsIdIsTheOneRemoved) {
    FlowFixture fixture;
    fixture.signIn();
    const Entry entry = fixture.queueRecording(defaultUser, 30);
    // queueFile() builds the name from the upper-case id, so after the rename the entry lies under
    // a path that cannot be worked out from the id where letter case matters.
    const QString lowerCase =
        fixture.model->queue().queueFolder() + "/" + entry.idText().toLower() + ".json";
    ASSERT_TRUE(QFile::rename(fixture.model->queue().queueFile(entry), lowerCase));

    test::await(fixture.model->drain());
    EXPECT_EQ(fixture.model->message(), "Запись загружена в Vornic Dozadu.");
    EXPECT_FALSE(QFile::exists(lowerCase));
    // The drain has to remove the file it actually read. Removing the name derived from the id
    // would leave this one behind, to be found again by the next drain.
    EXPECT_TRUE(QDir(fixture.model->queue().queueFolder()).isEmpty());
}

TEST(Account, SignInSavesTheSessionBeforeUploadingAndKeepsTheDrainsMessage) {
    FlowFixture fixture;
    fixture.queueRecording(defaultUser, 30);
    fixture.answerSignInAs(defaultUser);
    // Empty until the first upload begins and then fixed by the check in the handler. If no upload
    // starts it stays empty, and the comparison below fails.
    std::optional<bool> savedBeforeUpload;
    QObject::connect(fixture.model.get(), &Dededada::uploadingChanged, [&] {
        if (fixture.model->uploading() && !savedBeforeUpload) {
            savedBeforeUpload = !fixture.secrets->items.isEmpty();
        }
    });
    test::await(fixture.model->login());
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    ASSERT_TRUE(fixture.waitForDrain());
    EXPECT_EQ(savedBeforeUpload, std::optional<bool>(true));
    EXPECT_EQ(fixture.stored(), 1);
    // The drain ends after login has returned to idle, and its message has to remain: login clears
    // its own prompt but not this text.
    EXPECT_EQ(fixture.model->message(), "Запись загружена в Vornic Dozadu.");
}
