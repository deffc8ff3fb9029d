/*
 * Sends real HTTP requests through API to a local service and checks both ends: what the call
 * returned or threw, and what the service recorded. A test plants fault rules in the service
 * before the call they are to alter, then awaits the call. Failures come in three types that the
 * tests keep apart: RecorderError for an answer that is refused or lacks what is needed,
 * TransportError when no complete answer arrives, and PlatformError when a successful answer
 * cannot be parsed.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <curl/curl.h>

#include <QTemporaryDir>

#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "platform/base/PlatformError.h"
#include "service/API.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "service/TransportError.h"
#include "support/Await.h"
#include "support/LocalService.h"

// These tests talk to the local service over loopback (tests/env/with-service.sh).

namespace {

// The order of the members matters: `api` is built last, from the service's origin, the secrets
// and a raw pointer into the settings, and it is destroyed before them.
struct ClientFixture {
    LocalService service;
    TempSettings settings;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    API api{service.origin,
            std::make_shared<SessionVault>(SessionVault::Config{
                secrets, settings.settings.get(), "report.vornic.recorder.other", QString()})};

    // Lower-cased because HTTP header names ignore case. The order of headersOf() is kept, as some
    // tests compare positions.
    QStringList headerNames(const QJsonObject& request) {
        QStringList names;
        for (const auto& [name, value] : headersOf(request)) {
            names << name.toLower();
        }
        return names;
    }
    // The marker for a missing header differs from an empty string, so a header sent without a
    // value is not mistaken for one that was never sent.
    QString header(const QJsonObject& request, const QString& name) {
        for (const auto& [key, value] : headersOf(request)) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return QStringLiteral("<absent>");
    }
};

// Awaits the task and returns the error it threw. An exception of another type passes through and
// fails the test, and so does a call that succeeds, by way of the runtime_error at the end;
// choosing ErrorType is therefore a check in itself.
template <typename ErrorType>
ErrorType failureOf(QCoro::Task<QJsonObject> task) {
    try {
        test::await(std::move(task));
    } catch (const ErrorType& error) {
        return error;
    }
    throw std::runtime_error("the call did not fail as expected");
}

}  // namespace

TEST(API, GetCarriesTheFixedHeadersInOrderButNoOriginOrToken) {
    ClientFixture fixture;
    // A token is passed on purpose: the checks below show that a GET leaves it out.
    test::await(fixture.api.call({.path = "/api/auth/csrf", .csrf = QStringLiteral("a-token")}));
    const QJsonObject request =
        fixture.service.requestsTo("GET", "/api/auth/csrf").last().toObject();
    EXPECT_EQ(fixture.header(request, "User-Agent"), "VornicRecorder/macOS");
    EXPECT_EQ(fixture.header(request, "X-Dededada-Platform"), "macos");
    EXPECT_EQ(fixture.header(request, "X-Dededada-Version"), API::version());
    EXPECT_EQ(fixture.header(request, "Accept"), "application/json");
    EXPECT_EQ(fixture.header(request, "Origin"), "<absent>");
    EXPECT_EQ(fixture.header(request, "X-XSRF-TOKEN"), "<absent>");

    const QStringList names = fixture.headerNames(request);
    const QStringList ours = {"user-agent", "x-dededada-platform", "x-dededada-version", "accept"};
    // Other headers, such as Host, may stand between these four, so they are filtered out first.
    // Comparing the whole list then checks the order and that none is missing or sent twice.
    QStringList seen;
    for (const QString& name : names) {
        if (ours.contains(name)) {
            seen << name;
        }
    }
    EXPECT_EQ(seen, ours);
}

TEST(API, PostWithoutTokenCarriesOriginOnlyAndWithTokenBoth) {
    ClientFixture fixture;
    try {
        test::await(
            fixture.api.call({.path = "/api/auth/logout",
                              .method = "POST",
                              .body = QByteArray(),
                              .type = QStringLiteral("application/x-www-form-urlencoded")}));
    } catch (const RecorderError&) {
        // Refused without the anti-forgery token; the request's headers are what matter here.
    }
    const QJsonObject bare =
        fixture.service.requestsTo("POST", "/api/auth/logout").last().toObject();
    EXPECT_EQ(fixture.header(bare, "Origin"), fixture.service.origin);
    EXPECT_EQ(fixture.header(bare, "X-XSRF-TOKEN"), "<absent>");
    EXPECT_EQ(fixture.header(bare, "Content-Type"), "application/x-www-form-urlencoded");

    // This token comes from the service itself, so the second logout goes through and needs no
    // catch.
    const QString token = test::await(fixture.api.token());
    test::await(fixture.api.call({.path = "/api/auth/logout",
                                  .method = "POST",
                                  .body = QByteArray(),
                                  .type = QStringLiteral("application/x-www-form-urlencoded"),
                                  .csrf = token}));
    // Both logouts are on record by now, and last() picks the one with the token.
    const QJsonObject sent =
        fixture.service.requestsTo("POST", "/api/auth/logout").last().toObject();
    EXPECT_EQ(fixture.header(sent, "X-XSRF-TOKEN"), token);
    const QStringList names = fixture.headerNames(sent);
    EXPECT_LT(names.indexOf("content-type"), names.indexOf("origin"));
    EXPECT_LT(names.indexOf("origin"), names.indexOf("x-xsrf-token"));
}

TEST(API, RecordingPreflightHasItsOwnUserAgent) {
    ClientFixture fixture;
    fixture.service.signIn(fixture.api);
    test::await(fixture.api.call({.path = "/api/auth/me", .recordingPreflight = true}));
    const QJsonObject request = fixture.service.requestsTo("GET", "/api/auth/me").last().toObject();
    // The preflight flag drops the "/macOS" part that the ordinary GET above carries.
    EXPECT_EQ(fixture.header(request, "User-Agent"), "VornicRecorder");
}

// A planted answer and the object that call() should make of it. The rows leave out the path,
// which the test adds.
struct AnswerCase {
    const char* name;
    QJsonObject fault;
    QJsonObject expected;
};

class SuccessfulAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SuccessfulAnswer, YieldsAnObject) {
    ClientFixture fixture;
    // A copy, since the parameter is const and the rule still needs its path.
    QJsonObject rule = GetParam().fault;
    rule.insert("path", "/api/v1/usage");
    fixture.service.faults({rule});
    EXPECT_EQ(test::await(fixture.api.call({.path = "/api/v1/usage"})), GetParam().expected);
}

// An empty body, a top-level array and a 204 all give an empty object instead of an error. Only an
// object comes through as it is: 201 with {"a": 1} yields {"a": 1}.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SuccessfulAnswer,
    ::testing::Values(
        AnswerCase{"emptyBody", {{"status", 200}, {"body", "empty"}}, {}},
        AnswerCase{"topLevelArray", {{"status", 200}, {"body", "array"}}, {}},
        AnswerCase{"noContent", {{"status", 204}, {"body", "empty"}}, {}},
        AnswerCase{"object", {{"status", 201}, {"body", QJsonObject{{"a", 1}}}}, {{"a", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    QJsonObject fault;
    const char* message;
    int status;
};

class FailedAnswer : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedAnswer, BecomesARecorderErrorWithTheStatus) {
    ClientFixture fixture;
    QJsonObject rule = GetParam().fault;
    rule.insert("path", "/api/v1/usage");
    fixture.service.faults({rule});
    const RecorderError error =
        failureOf<RecorderError>(fixture.api.call({.path = "/api/v1/usage"}));
    EXPECT_EQ(error.message(), GetParam().message);
    // The error's status is optional, and an empty optional never equals a number, so this also
    // checks that a status is present.
    EXPECT_EQ(error.status(), GetParam().status);
}

// 401 and 426 have sentences of their own, while the other rows name the number. The 302 is
// reported and not followed, and the 404 with a body that is not JSON still becomes a status
// error, not a parser error.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FailedAnswer,
    ::testing::Values(
        FailureCase{"unauthorized", {{"status", 401}}, "Сессия завершилась. Войдите снова.", 401},
        FailureCase{"upgradeRequired",
                    {{"status", 426}},
                    "Обновите Vornic Dededada перед следующей записью.",
                    426},
        FailureCase{"redirectNotFollowed",
                    {{"status", 302}, {"redirect", "/api/auth/me"}},
                    "Сервис вернул HTTP 302.",
                    302},
        FailureCase{"serverError", {{"status", 503}}, "Сервис вернул HTTP 503.", 503},
        FailureCase{
            "notFound", {{"status", 404}, {"body", "nonjson"}}, "Сервис вернул HTTP 404.", 404}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(API, RedirectTargetIsNeverRequested) {
    ClientFixture fixture;
    // The target is a path that this test does not request otherwise, so any entry for it would
    // come from following the redirect.
    fixture.service.faults(
        {QJsonObject{{"path", "/api/v1/usage"}, {"status", 302}, {"redirect", "/api/auth/csrf"}}});
    // The returned error is not needed, but the helper still throws if the call succeeds.
    failureOf<RecorderError>(fixture.api.call({.path = "/api/v1/usage"}));
    EXPECT_TRUE(fixture.service.requestsTo("GET", "/api/auth/csrf").isEmpty());
}

TEST(API, SuccessfulAnswerThatIsNotJsonPassesTheParserError) {
    ClientFixture fixture;
    fixture.service.faults(
        {QJsonObject{{"path", "/api/v1/usage"}, {"status", 200}, {"body", "nonjson"}}});
    // The status is 200, so the failure comes from reading the body and keeps the parser's own
    // type and domain.
    const PlatformError error =
        failureOf<PlatformError>(fixture.api.call({.path = "/api/v1/usage"}));
    EXPECT_EQ(error.domain(), "json");
}

TEST(API, RefusedConnectionIsATransportErrorToldInRussian) {
    // Needs no service: port 1 on loopback normally has no listener, so the connection is refused
    // at once.
    API api(QStringLiteral("https://127.0.0.1:1"));
    const TransportError error = failureOf<TransportError>(api.call({.path = "/api/auth/me"}));
    EXPECT_EQ(error.description(), "Сервис не принимает подключения.");
    EXPECT_FALSE(error.detail().isEmpty());
}

TEST(API, DroppedAnswerIsATransportError) {
    ClientFixture fixture;
    fixture.service.faults({QJsonObject{{"path", "/api/v1/usage"}, {"dropResponse", true}}});
    const TransportError error =
        failureOf<TransportError>(fixture.api.call({.path = "/api/v1/usage"}));
    EXPECT_EQ(error.description(), "Соединение с сервисом прервалось.");
}

// A request other than GET that the service carries out and then leaves unanswered is not sent
// again, even on a connection that an earlier request had opened.
struct UnansweredCase {
    const char* name;
    const char* method;
    const char* path;
    const char* type;
    QByteArray data;
    bool file;  // the body is a file streamed from disk
};

class UnansweredRequest : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(UnansweredRequest, IsSentOnceAndFailsAsTransport) {
    ClientFixture fixture;
    const UnansweredCase& request = GetParam();
    fixture.service.signIn(fixture.api);
    QTemporaryDir folder;
    QFile body(folder.filePath("body"));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    // Written for every row, though only a row with `file` set sends it.
    body.write(request.data);
    body.close();
    // The rule names both method and path, so the token request that follows is still answered.
    fixture.service.faults({QJsonObject{{"method", request.method},
                                        {"path", request.path},
                                        {"handle", true},
                                        {"dropResponse", true}}});
    const QString csrf = test::await(fixture.api.token());
    // Each row sets either the body or the file and leaves the other empty. Sign-in and the token
    // request came first, so a connection may already be open; libcurl can repeat a request by
    // itself when a reused connection closes before any answer.
    const TransportError error = failureOf<TransportError>(fixture.api.call({
        .path = request.path,
        .method = request.method,
        .body = request.file ? std::nullopt : std::optional(request.data),
        .type = QString(request.type),
        .csrf = csrf,
        .file = request.file ? std::optional(body.fileName()) : std::nullopt,
    }));
    EXPECT_EQ(error.code(), CURLE_GOT_NOTHING) << error.detail().toStdString();
    // Counted at the service, so a repeat made inside libcurl would show up here too.
    EXPECT_EQ(fixture.service.requestsTo(request.method, request.path).size(), 1);
}

// The rows cover a JSON body, a form, an empty body and a file of 300,000 bytes streamed from
// disk, with both PUT and POST.
INSTANTIATE_TEST_SUITE_P(
    Requests, UnansweredRequest,
    ::testing::Values(
        UnansweredCase{"registration", "PUT",
                       "/api/v1/recorder/uploads/6A1F0F52-3C7D-4C55-9E07-2C1B9B1D0A11",
                       "application/json",
                       R"({"fileName":"a.mp4","sizeBytes":5,"contentType":"video/mp4",)"
                       R"("recordedAt":"2024-05-06T07:08:09Z"})",
                       false},
        UnansweredCase{"codeExchange", "POST", "/api/auth/recorder/exchange",
                       "application/x-www-form-urlencoded", "code=abc&verifier=def", false},
        UnansweredCase{"content", "PUT",
                       "/api/v1/recordings/6A1F0F52-3C7D-4C55-9E07-2C1B9B1D0A11/content",
                       "multipart/form-data; boundary=B", QByteArray(300'000, 'c'), true},
        UnansweredCase{"logout", "POST", "/api/auth/logout", "application/x-www-form-urlencoded",
                       QByteArray(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// An ordinary request gives up after its silence limit, one with a file body only after the
// longer one of uploads.
TEST(API, FileBodyWaitsLongerThanAnOrdinaryRequest) {
    ClientFixture fixture;
    fixture.service.signIn(fixture.api);
    // The delay planted below, 1500 ms, lies between the first two limits. The ordinary request
    // gives up after 500 ms, while the one with a file may wait 5000 ms and so gets its answer.
    fixture.api.setTimeLimits({std::chrono::milliseconds(500), std::chrono::milliseconds(5000),
                               std::chrono::milliseconds(60000)});
    fixture.service.faults({QJsonObject{{"path", "/api/v1/usage"}, {"delayMs", 1500}}});
    EXPECT_EQ(failureOf<TransportError>(fixture.api.call({.path = "/api/v1/usage"})).code(),
              CURLE_OPERATION_TIMEDOUT);

    QTemporaryDir folder;
    QFile body(folder.filePath("body"));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("{}");
    body.close();
    // The delay applies to another path, so fetching the token is not held up.
    const QString csrf = test::await(fixture.api.token());
    // Answered (refused: no such method there) only after the delay, inside the longer limit.
    const RecorderError refused =
        failureOf<RecorderError>(fixture.api.call({.path = "/api/v1/usage",
                                                   .method = "PUT",
                                                   .type = QStringLiteral("application/json"),
                                                   .csrf = csrf,
                                                   .file = body.fileName()}));
    // A status means that an answer did arrive; a timeout would have been a TransportError and
    // escaped the helper.
    EXPECT_TRUE(refused.status().has_value());
}

TEST(API, TokenComesFromTheServiceAndItsAbsenceIsAnError) {
    ClientFixture fixture;
    EXPECT_FALSE(test::await(fixture.api.token()).isEmpty());

    // The field is present but holds a number, and a token that is not a string counts as none.
    fixture.service.faults({QJsonObject{
        {"path", "/api/auth/csrf"}, {"status", 200}, {"body", QJsonObject{{"token", 5}}}}});
    try {
        test::await(fixture.api.token());
        FAIL() << "expected a failure";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.message(), "Не удалось подтвердить сессию.");
        // The service answered 200, so there is no failing HTTP status to report.
        EXPECT_FALSE(error.status());
    }
}

TEST(API, LaunchAcknowledgementSendsTheTicketInLowerCase) {
    ClientFixture fixture;
    // The link carries the ticket in upper case. A QUuid keeps the value and not the spelling, so
    // the case of what is sent is decided when it is written out again.
    const QUuid ticket =
        *API::launchTicket(QUrl("vornic-recorder://open/3F2B8C1E-9D4A-4B7E-8F10-2A3B4C5D6E7F"));
    test::await(fixture.api.acknowledgeLaunch(ticket));
    const QJsonArray tickets = fixture.service.state()["tickets"].toArray();
    ASSERT_EQ(tickets.size(), 1);
    // The service's state may list a ticket as a plain string or as an object with a "ticket"
    // field; both are read.
    const QJsonValue first = tickets.first();
    const QString sent =
        first.isObject() ? first.toObject()["ticket"].toString() : first.toString();
    EXPECT_EQ(sent, "3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f");
}
