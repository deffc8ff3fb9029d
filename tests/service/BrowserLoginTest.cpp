/*
 * Runs the browser sign-in listener on loopback and checks what it accepts, refuses and leaves
 * behind. Attempt starts a sign-in as soon as it is built, catches the page address handed to the
 * opener, and parses the port, challenge and state from it. Those values feed exchange, which
 * plays the browser over a plain socket. Listener and client share one thread, so progress depends
 * on QTest waits that spin the event loop. The closing tests need no listener: they cover the
 * nonce helpers and the strict form of the launch link that carries a ticket.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include "platform/base/CancellationError.h"
#include "service/API.h"
#include "service/BrowserLogin.h"
#include "service/RecorderError.h"

namespace {

// 43 characters, the length the code must have: the cases below cut it to 42 or stretch it to 44
// to be refused. It ends in "_-x" so that both special characters of the base64url alphabet are
// exercised.
const QString validCode = QStringLiteral("A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0_-x");

// Drives one sign-in attempt and talks to its listener as a browser or an intruder would.
struct Attempt {
    BrowserLogin login{QStringLiteral("https://service.test")};
    QUrl page;
    // After done turns true, exactly one of grant and failure is set: run stores the result or the
    // exception, then raises done.
    std::optional<BrowserLogin::Grant> grant;
    std::exception_ptr failure;
    bool done = false;

    // The members have their initial values before this body runs, so an attempt that ends at
    // once, as with opens = false, can set done here without being overwritten. The opener
    // captures this, so an Attempt must stay where it was built. The task from run is dropped; the
    // outcome is read from the fields.
    explicit Attempt(bool opens = true) {
        run(login.authorize([this, opens](const QUrl& url) {
            page = url;
            return opens;
        }));
    }

    QCoro::Task<void> run(QCoro::Task<BrowserLogin::Grant> task) {
        try {
            grant = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    }

    QString fragment(const QString& name) const {
        // The fragment is written like a query, "port=...&challenge=...&state=...", so QUrlQuery
        // can split it. A missing name yields an empty string, which port() turns into 0.
        return QUrlQuery(page.fragment()).queryItemValue(name);
    }
    quint16 port() const { return fragment("port").toUShort(); }
    QString state() const { return fragment("state"); }

    // The query goes out exactly as given, with no percent-encoding, so a case can put "+" or
    // "%0A" on the wire and know what the listener receives.
    QByteArray callback(const QString& query) const {
        return "GET /callback?" + query.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    QByteArray goodCallback() const { return callback("code=" + validCode + "&state=" + state()); }

    bool waitDone() {
        // Spins the event loop for up to 5 seconds and gives the final value of done, so a hung
        // attempt fails its test instead of blocking the run.
        return QTest::qWaitFor([this] { return done; }, 5000);
    }
};

struct Exchange {
    QByteArray reply;
    // Stays false both when the connection never came up and when the listener kept it open past
    // the wait, so a test that expects a refusal must check it along with the empty reply.
    bool closed = false;
};

// Sends the pieces one after another and collects what comes back until the listener closes.
Exchange exchange(quint16 port, const QList<QByteArray>& pieces) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // This wait does not run the listener's code, though both live in this thread: the system
    // completes the handshake from the listen backlog. The listener accepts the connection later,
    // when a QTest wait below spins the event loop.
    if (!socket.waitForConnected(3000)) {
        return {};
    }
    Exchange result;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            QTest::qWait(20);  // a slow peer: the pieces arrive apart
        }
        socket.write(pieces[i]);
        // Pushes the piece to the system now; otherwise it could stay in Qt's buffer and go out
        // joined to the next one.
        socket.flush();
    }
    result.closed = QTest::qWaitFor(
        [&] {
            result.reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        3000);
    result.reply += socket.readAll();
    return result;
}

template <typename ErrorType>
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ErrorType& error) {
        return error.description();
    } catch (...) {
        return QStringLiteral("<other error>");
    }
}

}  // namespace

TEST(BrowserLogin, PageAddressCarriesPortChallengeAndStateInTheFragment) {
    Attempt attempt;
    // The values sit in the fragment, which a browser does not send to the server. 43 characters
    // is what 32 bytes take in base64 without padding: 256 bits / 6 = 42.7, rounded up. The
    // anchors rule out extra parameters.
    const QRegularExpression form(QStringLiteral(
        "^https://service\\.test/recorder\\.html#port=(\\d+)&challenge=([A-Za-z0-9_-]{43})"
        "&state=([A-Za-z0-9_-]{43})$"));
    EXPECT_TRUE(form.match(attempt.page.toString()).hasMatch())
        << attempt.page.toString().toStdString();
    EXPECT_EQ(attempt.port(), attempt.login.port());
    // No callback comes in this test, so the attempt is ended by hand.
    attempt.login.cancel();
}

TEST(BrowserLogin, ValidCallbackRepliesAndHandsOverCodeAndVerifier) {
    Attempt attempt;
    const Exchange answer = exchange(attempt.port(), {attempt.goodCallback()});
    ASSERT_TRUE(attempt.waitDone());
    // The streamed text is evaluated only when the assertion fails, that is when the attempt is
    // done without a grant, and then failure is set.
    ASSERT_TRUE(attempt.grant) << failureText<Error>(attempt.failure).toStdString();
    EXPECT_EQ(attempt.grant->code, validCode);
    // The page was given only the challenge; the grant must carry the verifier it was derived
    // from, or the two halves of the sign-in would not match.
    EXPECT_EQ(BrowserLogin::challengeOf(attempt.grant->verifier), attempt.fragment("challenge"));

    const QByteArray body =
        QStringLiteral("Вернитесь в Vornic Dededada. Эту вкладку можно закрыть.").toUtf8();
    // The whole reply is compared byte for byte, so a changed header, header order or line ending
    // fails here as well as a changed text.
    EXPECT_EQ(answer.reply,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: "
              "no-store\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Checks the sample itself: Cyrillic letters take two bytes each in UTF-8, so a Content-Length
    // counted in characters would differ from the one expected above.
    EXPECT_GT(body.size(),
              QStringLiteral("Вернитесь в Vornic Dededada. Эту вкладку можно закрыть.").size());
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(attempt.login.port(), 0) << "the listener is gone once the attempt ends";
}

struct RefusedCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A function rather than fixed bytes, because the port and state exist only once the attempt
    // is running.
    std::function<QByteArray(const Attempt&)> request;
};

class RefusedRequest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequest, IsClosedWithoutReplyAndTheAttemptGoesOn) {
    Attempt attempt;
    const Exchange refused = exchange(attempt.port(), {GetParam().request(attempt)});
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(refused.reply.isEmpty()) << refused.reply.toStdString();
    // The exchange has already spun the event loop until the close, so an attempt ended by the bad
    // request would show here.
    EXPECT_FALSE(attempt.done);

    // The same attempt must still take a proper callback: a stray request may cost its own
    // connection but not the sign-in.
    exchange(attempt.port(), {attempt.goodCallback()});
    ASSERT_TRUE(attempt.waitDone());
    EXPECT_TRUE(attempt.grant);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequest,
    ::testing::Values(
        RefusedCase{"post",
                    [](const Attempt& a) {
                        // Only the method differs; path, code and state are right. The lambda
                        // returns by value, so the reference that replace gives back is copied
                        // before the local goes away.
                        QByteArray request = a.goodCallback();
                        return request.replace(0, 3, "POST");
                    }},
        RefusedCase{"lowerCaseMethod",
                    [](const Attempt& a) { return a.goodCallback().replace(0, 3, "get"); }},
        RefusedCase{"absoluteTarget",
                    [](const Attempt& a) {
                        // The target is a full address instead of a path, with everything in it
                        // correct, so the refusal rests on the form alone.
                        return "GET http://127.0.0.1:" + QByteArray::number(a.port()) +
                               "/callback?code=" + validCode.toUtf8() +
                               "&state=" + a.state().toUtf8() + " HTTP/1.1\r\n\r\n";
                    }},
        RefusedCase{
            "otherPath",
            [](const Attempt& a) { return a.goodCallback().replace("/callback", "/callback/"); }},
        RefusedCase{"twoPiecesInRequestLine",
                    [](const Attempt& a) {
                        // No HTTP version: the request line splits into two pieces at its space
                        // instead of three.
                        return "GET /callback?code=" + validCode.toUtf8() +
                               "&state=" + a.state().toUtf8() + "\r\n\r\n";
                    }},
        RefusedCase{"wrongState",
                    [](const Attempt& a) {
                        // Swaps the last character and keeps the length, so a check of length or
                        // prefix alone would let it through.
                        return a.callback("code=" + validCode + "&state=" + a.state().left(42) +
                                          "x");
                    }},
        RefusedCase{"firstOfTwoStatesWrong",
                    [](const Attempt& a) {
                        // The right state is present, but second. A reader that took the last
                        // value, or any matching one, would accept this request.
                        return a.callback("state=wrong&code=" + validCode + "&state=" + a.state());
                    }},
        RefusedCase{"noQuery",
                    [](const Attempt&) { return QByteArray("GET /callback HTTP/1.1\r\n\r\n"); }},
        RefusedCase{"code42",
                    [](const Attempt& a) {
                        return a.callback("code=" + validCode.left(42) + "&state=" + a.state());
                    }},
        RefusedCase{"code44",
                    [](const Attempt& a) {
                        return a.callback("code=" + validCode + "A&state=" + a.state());
                    }},
        RefusedCase{"codeWithPlus",
                    [](const Attempt& a) {
                        // 42 characters and a "+" make 43 again, so only the alphabet check can
                        // refuse it; "+" is standard base64, not base64url.
                        return a.callback("code=" + validCode.left(42) + "+&state=" + a.state());
                    }},
        RefusedCase{"codeWithEquals",
                    [](const Attempt& a) {
                        return a.callback("code=" + validCode.left(42) + "=&state=" + a.state());
                    }},
        RefusedCase{"codeWithFinalLineFeed",
                    [](const Attempt& a) {
                        // "%0A" decodes to a line feed after 43 good characters. A regular
                        // expression ending in "$" also matches before a final line feed, so it
                        // would let this code pass.
                        return a.callback("code=" + validCode + "%0A&state=" + a.state());
                    }},
        RefusedCase{"noCode", [](const Attempt& a) { return a.callback("state=" + a.state()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BrowserLogin, CodeBeforeStateIsAccepted) {
    Attempt attempt;
    exchange(attempt.port(), {attempt.callback("code=" + validCode + "&state=" + attempt.state())});
    ASSERT_TRUE(attempt.waitDone());
    EXPECT_TRUE(attempt.grant);
}

TEST(BrowserLogin, HeadArrivingInPiecesIsAssembled) {
    Attempt attempt;
    const QByteArray request = attempt.goodCallback();
    // The cuts fall inside tokens: the first piece is "GET /callb", and the second ends at byte
    // 60, inside the code, which spans bytes 19 to 61. The head must be gathered before it is
    // parsed.
    exchange(attempt.port(), {request.left(10), request.mid(10, 50), request.mid(60)});
    ASSERT_TRUE(attempt.waitDone());
    EXPECT_TRUE(attempt.grant);
}

TEST(BrowserLogin, OversizedHeadIsClosedEvenWhenItCompletes) {
    Attempt attempt;
    QByteArray request = attempt.goodCallback();
    // The padding goes in right after the request line, so the head stays well formed and ends
    // with its blank line. It adds 11 + 16400 + 2 = 16413 bytes, and size is the only ground for
    // refusal.
    request.insert(request.indexOf("\r\n") + 2, "X-Padding: " + QByteArray(16400, 'a') + "\r\n");
    const Exchange refused = exchange(attempt.port(), {request});
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(refused.reply.isEmpty());
    EXPECT_FALSE(attempt.done);
    attempt.login.cancel();
}

// Idle peers holding every slot cannot keep the browser out: the oldest connection still
// without a whole head gives way to each new one, and a valid callback signs in at once.
TEST(BrowserLogin, IdleConnectionsInEverySlotGiveWayOldestFirst) {
    Attempt attempt;
    // 30 bytes end 11 characters into the code, so the head is started but far from whole.
    const QByteArray half = attempt.goodCallback().left(30);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Returns a bool because gtest's ASSERT macros return void and cannot be used in a lambda that
    // gives a value.
    const auto connectIdle = [&](bool startsAHead) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, attempt.port());
        if (!idle.back()->waitForConnected(3000)) {
            return false;
        }
        if (startsAHead) {
            idle.back()->write(half);
            idle.back()->flush();
        }
        return true;
    };
    for (int i = 0; i < BrowserLogin::maxConnections; ++i) {
        ASSERT_TRUE(connectIdle(i % 2 == 0));
        // Accepted one after another, so that their order is known.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return attempt.login.openConnections() == i + 1; }, 3000));
    }

    ASSERT_TRUE(connectIdle(false));
    // idle[0] had sent half a head, so having started one does not save a connection from being
    // the oldest.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return idle[0]->state() == QAbstractSocket::UnconnectedState; }, 3000));
    // One went out and one came in, so the count is back at the maximum, and idle[1], next in age,
    // must be untouched.
    EXPECT_EQ(attempt.login.openConnections(), BrowserLogin::maxConnections);
    EXPECT_EQ(idle[1]->state(), QAbstractSocket::ConnectedState);

    // Every slot is taken again, so the browser's own connection also has to push out an idle
    // peer.
    const Exchange callback = exchange(attempt.port(), {attempt.goodCallback()});
    ASSERT_TRUE(attempt.waitDone());
    ASSERT_TRUE(attempt.grant) << failureText<Error>(attempt.failure).toStdString();
    EXPECT_EQ(attempt.grant->code, validCode);
    EXPECT_TRUE(callback.reply.startsWith("HTTP/1.1 200 OK\r\n")) << callback.reply.toStdString();
}

TEST(BrowserLogin, ConnectionsWithoutAWholeHeadInTimeAreClosedAndFreeTheirSlots) {
    Attempt attempt;
    // Set before the first peer connects, and far below the 5 seconds allowed for the closes.
    attempt.login.setHeadTimeout(std::chrono::milliseconds(300));
    const QByteArray half = attempt.goodCallback().left(30);
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < BrowserLogin::maxConnections; ++i) {
        stalled.push_back(std::make_unique<QTcpSocket>());
        stalled.back()->connectToHost(QHostAddress::LocalHost, attempt.port());
        ASSERT_TRUE(stalled.back()->waitForConnected(3000));
        if (i % 2 == 1) {
            stalled.back()->write(half);  // half of them start a head and stop
            stalled.back()->flush();
        }
    }
    // The event loop accepts the waiting connections here, and all must be counted before the
    // first times out at 300 ms. The literal 8 has to follow BrowserLogin::maxConnections, which
    // sets how many peers the loop opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempt.login.openConnections() == 8; }, 3000));

    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(stalled.begin(), stalled.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        },
        5000));
    EXPECT_EQ(attempt.login.openConnections(), 0);
    for (const auto& socket : stalled) {
        EXPECT_TRUE(socket->readAll().isEmpty());
    }
    EXPECT_FALSE(attempt.done);

    exchange(attempt.port(), {attempt.goodCallback()});
    ASSERT_TRUE(attempt.waitDone());
    EXPECT_TRUE(attempt.grant);
}

TEST(BrowserLogin, EndingPaths) {
    {
        Attempt attempt(false);
        ASSERT_TRUE(attempt.waitDone());
        EXPECT_EQ(failureText<RecorderError>(attempt.failure), "Не удалось открыть браузер.");
        EXPECT_EQ(attempt.login.port(), 0);
    }
    {
        Attempt attempt;
        attempt.login.cancel();
        ASSERT_TRUE(attempt.waitDone());
        // failureText gives "<other error>" when the type does not match, so this checks for
        // CancellationError without fixing its wording.
        EXPECT_NE(failureText<CancellationError>(attempt.failure), "<other error>");
        attempt.login.cancel();  // a second end does nothing
    }
    {
        // Built without Attempt, whose constructor starts authorize at once; the shorter limit has
        // to be set before that.
        BrowserLogin login(QStringLiteral("https://service.test"));
        login.setTimeout(std::chrono::milliseconds(200));
        std::exception_ptr failure;
        bool done = false;
        // Captures nothing and takes pointers, because parameters are copied into the coroutine
        // frame, while captures would live in the lambda object.
        auto drive = [](BrowserLogin* login, std::exception_ptr* failure,
                        bool* done) -> QCoro::Task<void> {
            try {
                co_await login->authorize([](const QUrl&) { return true; });
            } catch (...) {
                *failure = std::current_exception();
            }
            *done = true;
        };
        drive(&login, &failure, &done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        EXPECT_EQ(failureText<RecorderError>(failure), "Время входа истекло.");
    }
}

TEST(BrowserLogin, NoncesAreFreshBase64Url) {
    const QString first = BrowserLogin::nonce();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(first).hasMatch());
    EXPECT_NE(first, BrowserLogin::nonce());
    // Worked out with openssl: SHA-256, base64, "+/" as "-_", no padding.
    EXPECT_EQ(BrowserLogin::challengeOf("dBjftJeZ4CVP-mJ92K9Dyy4-Y_xU2qLmhTn4Zuu0mxw"),
              "DER-yx2U_gXSdaWrgFggX07fX7afWv7D5OAqoGc7YIA");
}

struct TicketCase {
    const char* address;
    const char* ticket;  // nullptr: no ticket
};

class LaunchTicket : public ::testing::TestWithParam<TicketCase> {};

TEST_P(LaunchTicket, IsTakenOnlyFromTheExactForm) {
    const std::optional<QUuid> ticket = API::launchTicket(QString::fromUtf8(GetParam().address));
    // A null ticket marks an address that must be refused.
    if (!GetParam().ticket) {
        EXPECT_FALSE(ticket) << GetParam().address;
        return;
    }
    ASSERT_TRUE(ticket) << GetParam().address;
    // Compared as QUuid values, so an address with upper-case digits equals the lower-case ticket.
    EXPECT_EQ(*ticket, QUuid::fromString(QString(GetParam().ticket)));
}

// Letter case may vary in the scheme, in "open" and in the digits; other departures are refused.
// The unhyphenated case has 32 + 4 = 36 digits, the length of a hyphenated UUID, so a length check
// alone would pass it. Without a name generator the cases are numbered, which is why the
// assertions print the address.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LaunchTicket,
    ::testing::Values(
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f",
                   "3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f"},
        TicketCase{"vornic-recorder://OPEN/3F2B8C1E-9D4A-4B7E-8F10-2A3B4C5D6E7F",
                   "3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f"},
        TicketCase{"VORNIC-RECORDER://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f",
                   "3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f"},
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f/", nullptr},
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f?x=1", nullptr},
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f?", nullptr},
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f#top", nullptr},
        TicketCase{"vornic-recorder://open:8080/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://me@open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://close/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"https://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://open/{3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f}", nullptr},
        TicketCase{"vornic-recorder://open/3f2b8c1e9d4a4b7e8f102a3b4c5d6e7f0000", nullptr},
        TicketCase{"vornic-recorder://open/", nullptr},
        // Judged as written: QUrl would decode "%33" to "3" and drop an empty user info or port.
        TicketCase{"vornic-recorder://open/%33f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://o%70en/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://@open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://:@open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://open:/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr},
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f#", nullptr},
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f%0A", nullptr},
        TicketCase{"vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f\n", nullptr},
        TicketCase{" vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f", nullptr}));

// A link that arrives already parsed is judged on what QUrl kept of it.
TEST(LaunchTicket, ParsedAddressKeepsTheSameRules) {
    EXPECT_EQ(
        API::launchTicket(QUrl("vornic-recorder://OPEN/3F2B8C1E-9D4A-4B7E-8F10-2A3B4C5D6E7F")),
        QUuid::fromString(QStringLiteral("3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f")));
    EXPECT_FALSE(
        API::launchTicket(QUrl("vornic-recorder://@open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f")));
    // QUrl tells an empty query from an absent one, so the bare "?" survives parsing and still
    // counts against the link.
    EXPECT_FALSE(
        API::launchTicket(QUrl("vornic-recorder://open/3f2b8c1e-9d4a-4b7e-8f10-2a3b4c5d6e7f?")));
}
