#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDBusMessage>
#include <QMap>
#include <QTest>

#include "platform/linux/desktop/NotifiedPromptPanels.h"
#include "support/NoticeServer.h"

// The meeting question as a desktop notification (where a window of ours would take the
// keyboard), against a notification server of the test's own on a private session bus.

namespace {

constexpr int limitMs = 20000;

// The card where there is no notification server: it counts what it is asked to show.
class CountingCards : public PromptPanels {
public:
    class Card : public PromptPanel {
    public:
        explicit Card(int* closed) : closed_(closed) {}
        void close() override { ++*closed_; }

    private:
        int* closed_;
    };

    std::shared_ptr<PromptPanel> show(MeetingQuestion question) override {
        shown.append(question.name);
        return std::make_shared<Card>(&closed);
    }

    QStringList shown;
    int closed = 0;
};

struct Answers {
    QList<bool> recorded;
    int dismissed = 0;
};

class NoticePrompt : public ::testing::Test {
protected:
    MeetingQuestion offer(const QString& name, bool remember = false) {
        return MeetingQuestion{name, false, remember,
                               [this, name](bool kept) { answers[name].recorded.append(kept); },
                               [this, name] { ++answers[name].dismissed; }};
    }

    // The barrier for "nothing more arrives": another notice is answered, and the server's
    // signals reach us in order, so what the first would have caused has arrived by then.
    void answerAnotherAndWait() {
        const std::shared_ptr<PromptPanel> other = barrierPrompts.show(offer("Barrier"));
        server.invoke(shownNotice(server.notices().size() + 1).id, "dismiss");
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers["Barrier"].dismissed == 1; }, limitMs));
    }

    NotifiedPromptPanels panels() {
        return NotifiedPromptPanels(
            [](const MeetingQuestion& question) {
                return NoticePromptPanel::Wording{"Записать встречу в " + question.name + "?",
                                                  QStringLiteral("Записать")};
            },
            cards);
    }

    // The notice that the server has been asked to show, once it has.
    NoticeServer::Notice shownNotice(qsizetype count = 1) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.notices().size() >= count; }, limitMs));
        const QList<NoticeServer::Notice> notices = server.notices();
        return notices.size() >= count ? notices[count - 1] : NoticeServer::Notice{};
    }

    NoticeServer server;
    std::shared_ptr<CountingCards> cards = std::make_shared<CountingCards>();
    QMap<QString, Answers> answers;
    NotifiedPromptPanels barrierPrompts = panels();
};

}  // namespace

TEST_F(NoticePrompt, AsksWithTheCardsWordsAndAnswersAndStaysUntilAnswered) {
    ASSERT_TRUE(server.registered);
    NotifiedPromptPanels prompts = panels();
    const std::shared_ptr<PromptPanel> panel = prompts.show(offer("Zoom"));
    ASSERT_TRUE(panel);
    const NoticeServer::Notice notice = shownNotice();
    EXPECT_EQ(notice.summary, "Vornic Dozadu");
    EXPECT_EQ(notice.body, "Записать встречу в Zoom?");
    EXPECT_EQ(notice.actions, (QStringList{"record", "Записать", "dismiss", "Не сейчас"}));
    EXPECT_EQ(notice.timeout, 0);
    EXPECT_EQ(notice.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(notice.hints.value("desktop-entry").toString(), "vornic-dededada");
    EXPECT_TRUE(cards->shown.isEmpty());
}

// Each way the user can answer, and what the question hears of it.
struct AnswerCase {
    const char* name;
    const char* action;  // an action's key, or "" for closing the notification
    uint reason;         // when closed
    bool remember;       // the question's first state of the checkbox
    QList<bool> recorded;
    int dismissed;
};

void PrintTo(const AnswerCase& given, std::ostream* out) {
    *out << given.name;
}

class NoticeAnswer : public NoticePrompt, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(NoticeAnswer, ReachesTheQuestionOnce) {
    const AnswerCase& given = GetParam();
    NotifiedPromptPanels prompts = panels();
    const std::shared_ptr<PromptPanel> panel = prompts.show(offer("Zoom", given.remember));
    const uint id = shownNotice().id;
    if (*given.action != '\0') {
        server.invoke(id, given.action);
        server.invoke(id, given.action);  // a second click, or a server that repeats itself
    } else {
        server.closeNotice(id, given.reason);
    }
    answerAnotherAndWait();
    EXPECT_EQ(answers["Zoom"].recorded, given.recorded);
    EXPECT_EQ(answers["Zoom"].dismissed, given.dismissed);
    // What was answered is taken away.
    const bool answered = !given.recorded.isEmpty() || given.dismissed > 0;
    EXPECT_EQ(server.closed().contains(id), answered && *given.action != '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NoticeAnswer,
    ::testing::Values(AnswerCase{"Record", "record", 0, false, {false}, 0},
                      AnswerCase{"RecordKeepsTheCheckboxsFirstState", "record", 0, true, {true}, 0},
                      AnswerCase{"NotNow", "dismiss", 0, false, {}, 1},
                      AnswerCase{"ClosedByTheUser", "", 2, false, {}, 1},
                      // Gone without the user: nothing was answered.
                      AnswerCase{"Expired", "", 1, false, {}, 0},
                      AnswerCase{"AnUnknownAction", "default", 0, false, {}, 0}),
    [](const ::testing::TestParamInfo<AnswerCase>& given) {
        return std::string(given.param.name);
    });

TEST_F(NoticePrompt, ClosedByTheDetectorItGoesAndLaterActionsAreIgnored) {
    NotifiedPromptPanels prompts = panels();
    std::shared_ptr<PromptPanel> panel = prompts.show(offer("Zoom"));
    const uint id = shownNotice().id;
    panel->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed().contains(id); }, limitMs));
    server.invoke(id, "record");
    answerAnotherAndWait();
    EXPECT_TRUE(answers["Zoom"].recorded.isEmpty());
}

// Another program on the session bus sends the server's signals: nothing is answered by them.
TEST_F(NoticePrompt, AnswersFromAnotherProgramThanTheServerAreIgnored) {
    NotifiedPromptPanels prompts = panels();
    const std::shared_ptr<PromptPanel> panel = prompts.show(offer("Zoom"));
    const uint id = shownNotice().id;
    const QString name = QStringLiteral("stranger");
    {
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        for (const auto& [member, arguments] :
             {std::pair{"ActionInvoked", QVariantList{id, QStringLiteral("record")}},
              std::pair{"NotificationClosed", QVariantList{id, 2u}}}) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(member));
            signal.setArguments(arguments);
            ASSERT_TRUE(stranger.send(signal));
        }
        // The stranger's signals were delivered before anything it sends after them.
        ASSERT_TRUE(
            stranger
                .call(QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")))
                .type() == QDBusMessage::ReplyMessage);
    }
    QDBusConnection::disconnectFromBus(name);
    answerAnotherAndWait();
    EXPECT_TRUE(answers["Zoom"].recorded.isEmpty());
    EXPECT_EQ(answers["Zoom"].dismissed, 0);
    // The server's own answer still counts.
    server.invoke(id, "record");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers["Zoom"].recorded.isEmpty(); }, limitMs));
}

TEST_F(NoticePrompt, ClosedBeforeTheServerAnsweredItIsTakenAwayOnceShown) {
    NotifiedPromptPanels prompts = panels();
    prompts.show(offer("Zoom"))->close();  // dropped at once, as a detector that moved on does
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.closed().isEmpty(); }, limitMs));
    EXPECT_EQ(server.closed(), QList<uint>{1});
}

TEST(NoticePromptWithoutServer, TheCardAsksInstead) {
    auto cards = std::make_shared<CountingCards>();
    NotifiedPromptPanels prompts(
        [](const MeetingQuestion&) {
            return NoticePromptPanel::Wording{"?", "Записать"};
        },
        cards);
    std::shared_ptr<PromptPanel> panel =
        prompts.show(MeetingQuestion{"Zoom", false, false, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cards->shown.isEmpty(); }, limitMs));
    EXPECT_EQ(cards->shown, QStringList{"Zoom"});
    panel->close();
    EXPECT_EQ(cards->closed, 1);
}
