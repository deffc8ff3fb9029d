#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "platform/PlatformError.h"
#include "service/CookieJar.h"
#include "service/HttpSession.h"
#include "service/TransportError.h"
#include "support/Await.h"
#include "support/LocalService.h"

// The service client's HTTP session against the local service (tests/env/with-service.sh).

namespace {

struct SessionFixture {
    LocalService service;
    CookieJar cookies;
    std::unique_ptr<HttpSession> session =
        std::make_unique<HttpSession>(&cookies, qEnvironmentVariable("VORNIC_TEST_CA"));

    HttpRequest request(const QString& path) const {
        HttpRequest request;
        request.url = QUrl(service.origin + path);
        return request;
    }
    void slowAnswers(const QString& path) {
        service.faults({QJsonObject{{"path", path}, {"delayMs", 3000}}});
    }
};

TransportError transportFailure(QCoro::Task<HttpAnswer> task) {
    try {
        test::await(std::move(task));
    } catch (const TransportError& error) {
        return error;
    }
    throw std::runtime_error("the request did not fail with a TransportError");
}

QCoro::Task<void> sendAndMark(HttpSession* session, HttpRequest request, bool* resumed) {
    try {
        co_await session->send(std::move(request));
    } catch (...) {
    }
    *resumed = true;
}

}  // namespace

struct LimitCase {
    const char* name;
    int idleSeconds;
    int wholeSeconds;
};

class TimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TimeLimit, EndsARequestThatWaitsTooLong) {
    SessionFixture fixture;
    fixture.slowAnswers("/api/auth/csrf");
    HttpRequest request = fixture.request("/api/auth/csrf");
    request.idleSeconds = GetParam().idleSeconds;
    request.wholeSeconds = GetParam().wholeSeconds;
    EXPECT_EQ(transportFailure(fixture.session->send(request)).code(), CURLE_OPERATION_TIMEDOUT);
}

INSTANTIATE_TEST_SUITE_P(Limits, TimeLimit,
                         ::testing::Values(LimitCase{"silence", 1, 60}, LimitCase{"whole", 60, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpSession, AbortEndsWhatIsInFlightAndTheSessionGoesOn) {
    SessionFixture fixture;
    fixture.slowAnswers("/api/v1/usage");
    QTimer::singleShot(200, fixture.session.get(), [&fixture] { fixture.session->abortAll(); });
    EXPECT_EQ(transportFailure(fixture.session->send(fixture.request("/api/v1/usage"))).code(),
              CURLE_ABORTED_BY_CALLBACK);

    const HttpAnswer answer = test::await(fixture.session->send(fixture.request("/api/auth/csrf")));
    EXPECT_EQ(answer.status, 200);
}

TEST(HttpSession, CookiesOfAnAnswerGoWithTheNextRequest) {
    SessionFixture fixture;
    test::await(fixture.session->send(fixture.request("/api/auth/csrf")));
    ASSERT_FALSE(fixture.cookies.all().isEmpty());
    test::await(fixture.session->send(fixture.request("/api/v1/usage")));
    const QJsonObject sent = fixture.service.requestsTo("GET", "/api/v1/usage").last().toObject();
    QString cookieHeader;
    for (const auto& [name, value] : headersOf(sent)) {
        if (name.compare("Cookie", Qt::CaseInsensitive) == 0) {
            cookieHeader = value;
        }
    }
    EXPECT_TRUE(cookieHeader.contains(QString::fromUtf8(fixture.cookies.all().first().name())))
        << cookieHeader.toStdString();
}

TEST(HttpSession, ProxyOfTheEnvironmentIsNotUsed) {
    SessionFixture fixture;
    // Nothing listens there: a request that went through it would fail.
    qputenv("https_proxy", "http://127.0.0.1:1");
    qputenv("HTTPS_PROXY", "http://127.0.0.1:1");
    const auto restore = qScopeGuard([] {
        qunsetenv("https_proxy");
        qunsetenv("HTTPS_PROXY");
    });
    const HttpAnswer answer = test::await(fixture.session->send(fixture.request("/api/auth/csrf")));
    EXPECT_EQ(answer.status, 200);
}

TEST(HttpSession, MissingBodyFileFailsBeforeAnyRequest) {
    SessionFixture fixture;
    QTemporaryDir folder;
    HttpRequest request = fixture.request("/api/v1/usage");
    request.method = "PUT";
    request.file = folder.filePath("absent.mp4");
    try {
        test::await(fixture.session->send(request));
        FAIL() << "expected a failure";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), "file");
    }
    EXPECT_TRUE(fixture.service.requestsTo("PUT", "/api/v1/usage").isEmpty());
}

TEST(HttpSession, RequestOfADestroyedSessionNeverWakesItsAwaiter) {
    SessionFixture fixture;
    fixture.slowAnswers("/api/v1/usage");
    bool resumed = false;
    // Left suspended for good once its session is gone, like its owner's flow.
    auto* flow = new QCoro::Task<void>(
        sendAndMark(fixture.session.get(), fixture.request("/api/v1/usage"), &resumed));
    Q_UNUSED(flow);
    // In flight: the service has it and holds its answer back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !fixture.service.requestsTo("GET", "/api/v1/usage").isEmpty(); }, 5000));
    fixture.session.reset();
    QTest::qWait(300);
    EXPECT_FALSE(resumed);
}
