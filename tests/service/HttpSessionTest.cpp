/*
 * Sends requests through HttpSession and checks its time limits, error texts, cookies, proxy use,
 * request bodies and cleanup. Most tests build a SessionFixture, ask the local service to delay or
 * trickle an answer where needed, await the send, and then inspect the answer, the error or the
 * service's record of requests. Two small loopback servers cover what that service does not:
 * TunnelProxy relays CONNECT tunnels, and SilentPeer accepts a request and leaves it unanswered.
 * Everything runs on the test's event loop, so peers and timers advance only while a test waits.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "platform/base/PlatformError.h"
#include "service/CookieJar.h"
#include "service/HttpSession.h"
#include "service/HttpTransfer.h"
#include "service/TransportError.h"
#include "support/Await.h"
#include "support/LocalService.h"

// The service client's HTTP session against the local service (tests/env/with-service.sh).

namespace {

struct SessionFixture {
    LocalService service;
    CookieJar cookies;
    // The session is given a pointer to cookies, so it is declared after the jar and destroyed
    // before it.
    std::unique_ptr<HttpSession> session =
        std::make_unique<HttpSession>(&cookies, qEnvironmentVariable("VORNIC_TEST_CA"));

    HttpRequest request(const QString& path) const {
        HttpRequest request;
        // The path is appended to the origin as text and must begin with a slash.
        request.url = QUrl(service.origin + path);
        return request;
    }
    void slowAnswers(const QString& path) {
        // Three seconds is longer than the limits and the abort delay used with it, so the request
        // is still waiting when they strike.
        service.faults({QJsonObject{{"path", path}, {"delayMs", 3000}}});
    }
};

// Hands back the TransportError for the caller to inspect. Other exceptions pass through, and a
// request that succeeds raises one of its own, so neither can be taken for the expected failure.
TransportError transportFailure(QCoro::Task<HttpAnswer> task) {
    try {
        test::await(std::move(task));
    } catch (const TransportError& error) {
        return error;
    }
    throw std::runtime_error("the request did not fail with a TransportError");
}

// Sets resumed after success and failure alike, so a flag that stays false means the coroutine was
// never woken. The request is taken by value and lives in the coroutine frame; session and resumed
// are bare pointers the caller must keep valid.
QCoro::Task<void> sendAndMark(HttpSession* session, HttpRequest request, bool* resumed) {
    try {
        co_await session->send(std::move(request));
    } catch (...) {
    }
    *resumed = true;
}

}  // namespace

using std::chrono::milliseconds;

struct LimitCase {
    const char* name;
    milliseconds silence;
    milliseconds whole;
};

class TimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TimeLimit, EndsARequestThatWaitsTooLong) {
    SessionFixture fixture;
    fixture.slowAnswers("/api/auth/csrf");
    HttpRequest request = fixture.request("/api/auth/csrf");
    // Each case makes one limit 1000 ms and the other 60000 ms. The answer is held for 3000 ms, so
    // only the short one can have ended the request, though both report the same code.
    request.silence = GetParam().silence;
    request.whole = GetParam().whole;
    const TransportError error = transportFailure(fixture.session->send(request));
    EXPECT_EQ(error.code(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(error.description(), "Сервис не ответил вовремя.");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TimeLimit,
    ::testing::Values(LimitCase{"silence", milliseconds(1000), milliseconds(60000)},
                      LimitCase{"whole", milliseconds(60000), milliseconds(1000)}),
    [](const auto& info) { return std::string(info.param.name); });

// After a body has gone out, the wait for the answer is silence too, counted from the last byte
// sent (an average over the last seconds would still see the body moving).
TEST(HttpSession, SilenceAfterTheBodyEndsTheRequestAtTheLimit) {
    SessionFixture fixture;
    fixture.service.faults(
        {QJsonObject{{"method", "PUT"}, {"path", "/api/v1/usage"}, {"delayMs", 5000}}});
    HttpRequest request = fixture.request("/api/v1/usage");
    request.method = "PUT";
    request.data = QByteArray(64 * 1024, 'v');
    request.silence = milliseconds(1500);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(transportFailure(fixture.session->send(request)).code(), CURLE_OPERATION_TIMEDOUT);
    // The clock starts before the request and the limit counts from the last byte sent, so an
    // earlier end would mean the limit ran from the wrong moment or was cut short.
    EXPECT_GE(clock.elapsed(), 1500);
    // Generous for a busy machine, but well short of the answer, which would come at 5 s.
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST(HttpSession, SlowAnswerThatKeepsMovingIsNotCut) {
    SessionFixture fixture;
    const QString text = "twelve bytes";
    fixture.service.faults({QJsonObject{
        {"path", "/api/v1/usage"}, {"status", 200}, {"body", text}, {"trickleMs", 150}}});
    HttpRequest request = fixture.request("/api/v1/usage");
    // Longer than the 150 ms step of the trickle but shorter than the whole answer, so a limit on
    // total time would cut this request and a limit on silence must not.
    request.silence = milliseconds(700);
    QElapsedTimer clock;
    clock.start();
    const HttpAnswer answer = test::await(fixture.session->send(request));
    EXPECT_EQ(answer.status, 200);
    // The service sends the text as a JSON string, so the quotes are part of the body: 12 + 2 = 14
    // bytes.
    EXPECT_EQ(answer.body, "\"" + text.toUtf8() + "\"");
    EXPECT_GT(clock.elapsed(), 700) << "the answer took less than the silence limit in all";
}

struct FailureTextCase {
    CURLcode result;
    // The errno behind the failure, or 0 when there is none. It can change the text:
    // CURLE_COULDNT_CONNECT reads differently for ECONNREFUSED than for ENETUNREACH or 0.
    long systemError;
    const char* text;
};

TEST(HttpSession, FailuresAreToldInRussian) {
    const FailureTextCase cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, "Не удалось найти адрес сервиса."},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, "Не удалось найти адрес прокси-сервера."},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "Сервис не принимает подключения."},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "Нет соединения с сервисом."},
        {CURLE_COULDNT_CONNECT, 0, "Нет соединения с сервисом."},
        {CURLE_OPERATION_TIMEDOUT, 0, "Сервис не ответил вовремя."},
        {CURLE_PEER_FAILED_VERIFICATION, 0,
         "Не удалось установить защищённое соединение с сервисом."},
        {CURLE_SSL_CONNECT_ERROR, 0, "Не удалось установить защищённое соединение с сервисом."},
        {CURLE_RECV_ERROR, ECONNRESET, "Соединение с сервисом прервалось."},
        {CURLE_SEND_ERROR, EPIPE, "Соединение с сервисом прервалось."},
        {CURLE_GOT_NOTHING, 0, "Соединение с сервисом прервалось."},
        {CURLE_ABORTED_BY_CALLBACK, 0, "Запрос к сервису прерван."},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, "Не удалось связаться с сервисом."},
        {CURLE_FILESIZE_EXCEEDED, 0, "Ответ сервиса слишком велик."},
        {CURLE_TOO_MANY_REDIRECTS, 0, "Сервис перенаправил запрос по недопустимому адресу."},
    };
    for (const FailureTextCase& each : cases) {
        // EXPECT rather than ASSERT lets the loop go on, so one run shows every wrong text along
        // with its code and errno.
        EXPECT_EQ(transportFailureText(each.result, each.systemError), each.text)
            << curl_easy_strerror(each.result) << ", errno " << each.systemError;
    }
}

TEST(HttpSession, AbortEndsWhatIsInFlightAndTheSessionGoesOn) {
    SessionFixture fixture;
    fixture.slowAnswers("/api/v1/usage");
    // Fires from the event loop while the request below is awaited, at 200 ms of the 3000 ms
    // delay. With the session as context object, the call is dropped if the session goes away
    // first.
    QTimer::singleShot(200, fixture.session.get(), [&fixture] { fixture.session->abortAll(); });
    EXPECT_EQ(transportFailure(fixture.session->send(fixture.request("/api/v1/usage"))).code(),
              CURLE_ABORTED_BY_CALLBACK);

    // Uses the same session on a path with no delay: abortAll must end the current transfers
    // without shutting the session to later ones.
    const HttpAnswer answer = test::await(fixture.session->send(fixture.request("/api/auth/csrf")));
    EXPECT_EQ(answer.status, 200);
}

TEST(HttpSession, CookiesOfAnAnswerGoWithTheNextRequest) {
    SessionFixture fixture;
    test::await(fixture.session->send(fixture.request("/api/auth/csrf")));
    // Stops here when the jar is empty, because first() below needs an element.
    ASSERT_FALSE(fixture.cookies.all().isEmpty());
    test::await(fixture.session->send(fixture.request("/api/v1/usage")));
    const QJsonObject sent = fixture.service.requestsTo("GET", "/api/v1/usage").last().toObject();
    QString cookieHeader;
    for (const auto& [name, value] : headersOf(sent)) {
        // HTTP header names ignore case, so the client may spell this one either way.
        if (name.compare("Cookie", Qt::CaseInsensitive) == 0) {
            cookieHeader = value;
        }
    }
    EXPECT_TRUE(cookieHeader.contains(QString::fromUtf8(fixture.cookies.all().first().name())))
        << cookieHeader.toStdString();
}

// A proxy on loopback that opens CONNECT tunnels and remembers what it was asked for.
class TunnelProxy : public QObject {
public:
    QStringList asked;

    TunnelProxy() {
        // No port is given, so the system picks a free one, which address() reads back.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* client = server_.nextPendingConnection()) {
                connect(client, &QTcpSocket::readyRead, this, [this, client] { head(client); });
            }
        });
    }
    QByteArray address() const {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort());
    }

private:
    // Runs on each readyRead of the client. It waits until the request line is whole and acts
    // once; after that the "tunnel" property turns it away, so tunnelled bytes are not read as a
    // request.
    void head(QTcpSocket* client) {
        if (client->property("tunnel").isValid() || !client->canReadLine()) {
            return;
        }
        // "CONNECT host:port HTTP/1.1" splits into three parts. value() gives an empty array for a
        // missing part where an index would be out of range.
        const QList<QByteArray> request = client->readLine().trimmed().split(' ');
        asked << QString::fromLatin1(request.value(0) + ' ' + request.value(1));
        const QList<QByteArray> target = request.value(1).split(':');
        // A child of the client socket, so it is deleted along with it.
        auto* upstream = new QTcpSocket(client);
        client->setProperty("tunnel", true);
        connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
            // The rest of the head is blank lines and headers the tunnel does not need.
            while (client->canReadLine() && client->readLine().trimmed().size() > 0) {
            }
            // Written only after the head has been read to its blank line and before relaying
            // starts. The client waits for this line before it speaks through the tunnel, and
            // leftover headers would otherwise reach the service as tunnel data.
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            connect(client, &QTcpSocket::readyRead, upstream,
                    [client, upstream] { upstream->write(client->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            // Either side closing closes the other, so neither waits on a dead tunnel.
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            // Passes on bytes that came in before the relay was connected; they would raise no new
            // readyRead of their own.
            upstream->write(client->readAll());
        });
        upstream->connectToHost(QString::fromLatin1(target.value(0)), target.value(1).toUShort());
    }

    QTcpServer server_;
};

struct ProxyCase {
    const char* name;
    const char* variable;
    const char* noProxy;  // nullptr: not set
    bool tunnelled;
};

class EnvironmentProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(EnvironmentProxy, IsUsedUnlessNoProxyNamesTheHost) {
    // All of these are cleared first, so a proxy or an exception set on the machine cannot decide
    // the outcome; each case then sets only what it names.
    const QByteArrayList variables = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                      "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved;
    for (const QByteArray& name : variables) {
        // The optional keeps an unset variable apart from one set to an empty value, so each is
        // put back as it was.
        saved.append(
            {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qunsetenv(name);
    }
    // A scope guard also restores the environment when an exception leaves the test early, so
    // later tests in the process are not affected.
    const auto restore = qScopeGuard([&saved] {
        for (const auto& [name, value] : saved) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    });
    SessionFixture fixture;
    TunnelProxy proxy;
    // The session already exists at this point, so the tunnelled cases pass only if the
    // environment is consulted after construction.
    qputenv(GetParam().variable, proxy.address());
    if (GetParam().noProxy) {
        qputenv("no_proxy", GetParam().noProxy);
    }
    const HttpAnswer answer = test::await(fixture.session->send(fixture.request("/api/auth/csrf")));
    EXPECT_EQ(answer.status, 200);
    const QString target = QUrl(fixture.service.origin).host() + ':' +
                           QString::number(QUrl(fixture.service.origin).port());
    // The whole list is compared: one CONNECT to the service's host and port, or no contact with
    // the proxy at all. A status of 200 alone would not show which way the request went.
    EXPECT_EQ(proxy.asked, GetParam().tunnelled ? QStringList{"CONNECT " + target} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EnvironmentProxy,
    ::testing::Values(ProxyCase{"httpsProxy", "https_proxy", nullptr, true},
                      ProxyCase{"upperCaseHttpsProxy", "HTTPS_PROXY", nullptr, true},
                      ProxyCase{"allProxy", "all_proxy", nullptr, true},
                      ProxyCase{"noProxyForTheHost", "https_proxy", "127.0.0.1", false},
                      ProxyCase{"noProxyForOthers", "https_proxy", "example.org", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpSession, ProxyThatCannotBeReachedIsATransportError) {
    SessionFixture fixture;
    const QByteArray previous = qgetenv("https_proxy");
    qputenv("https_proxy", "http://127.0.0.1:1");  // nothing listens there
    const auto restore = qScopeGuard([&previous] {
        previous.isEmpty() ? qunsetenv("https_proxy") : qputenv("https_proxy", previous);
    });
    const TransportError error =
        transportFailure(fixture.session->send(fixture.request("/api/auth/csrf")));
    EXPECT_EQ(error.code(), CURLE_COULDNT_CONNECT);
    // No request may arrive: with its proxy unreachable, the session must fail and not fall back
    // to a direct connection.
    EXPECT_TRUE(fixture.service.requestsTo("GET", "/api/auth/csrf").isEmpty());
}

TEST(HttpSession, MissingBodyFileFailsBeforeAnyRequest) {
    SessionFixture fixture;
    QTemporaryDir folder;
    HttpRequest request = fixture.request("/api/v1/usage");
    request.method = "PUT";
    // The first piece is ready and the second names a file that does not exist, so a session that
    // opened files only on reaching them would already have sent "opening".
    request.stream = {HttpBodyPiece::ofBytes("opening"),
                      HttpBodyPiece::ofFile(folder.filePath("absent.mp4"))};
    try {
        test::await(fixture.session->send(request));
        FAIL() << "expected a failure";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), "file");
        EXPECT_EQ(error.description(), "Файл не найден.");
        EXPECT_TRUE(error.detail().contains("absent.mp4")) << error.detail().toStdString();
    }
    // The failure must come before any traffic; the service has no record of the request.
    EXPECT_TRUE(fixture.service.requestsTo("PUT", "/api/v1/usage").isEmpty());
}

// A peer on loopback that takes one connection, reads what comes and never answers.
class SilentPeer : public QObject {
public:
    QByteArray received;
    bool closedByClient = false;

    SilentPeer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            client_ = server_.nextPendingConnection();
            connect(client_, &QTcpSocket::readyRead, this,
                    [this] { received += client_->readAll(); });
            connect(client_, &QTcpSocket::disconnected, this, [this] { closedByClient = true; });
        });
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    void close() {
        // Deleting the socket releases this side's descriptor at once, which the descriptor count
        // at the end of the last test relies on.
        delete client_;
        client_ = nullptr;
    }

private:
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
};

int openDescriptors() {
    // Sockets and pipes show as links to nothing: System keeps them in the list.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    // Only the difference between two calls means anything, since the total includes whatever else
    // the process holds open.
    return int(
        descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

TEST(HttpSession, DestroyedSessionClosesWhatIsInFlightAndNeverWakesItsAwaiter) {
    QTemporaryDir folder;
    QFile file(folder.filePath("recording.mp4"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64 * 1024, 'r'));
    file.close();
    SilentPeer peer;
    CookieJar cookies;
    // Taken once the file is closed and the peer is listening, but before the session exists, so
    // anything above this number later belongs to the session or the accepted connection.
    const int before = openDescriptors();

    auto session = std::make_unique<HttpSession>(&cookies);
    HttpRequest request;
    request.url = peer.url("/api/v1/recordings/A/content");
    request.method = "PUT";
    request.stream = {HttpBodyPiece::ofBytes("opening"), HttpBodyPiece::ofFile(file.fileName()),
                      HttpBodyPiece::ofBytes("closing")};
    // "opening" and "closing" are 7 bytes each: 7 + 65536 + 7 = 65550. The peer also receives the
    // request head, so its total is at least this.
    const qsizetype bodySize = 7 + 64 * 1024 + 7;
    bool resumed = false;
    // The flow above the request belongs with the session's owner; it is left suspended.
    const QCoro::Task<void> flow = sendAndMark(session.get(), request, &resumed);
    // In flight: the whole body is out, and the answer never comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.received.endsWith("closing"); }, 5000));
    ASSERT_GE(peer.received.size(), bodySize);

    // Destroys the session in mid-request, with the body sent and the coroutine still waiting for
    // an answer.
    session.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.closedByClient; }, 5000))
        << "the connection stayed open";
    // Whatever the session had queued for its transfers has run by now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(resumed);
    // The peer's accepted socket was opened after the first count, so it has to go before the two
    // are compared.
    peer.close();
    EXPECT_EQ(openDescriptors(), before) << "a socket or the body file stayed open";
}
