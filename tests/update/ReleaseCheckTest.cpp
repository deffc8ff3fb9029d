/*
 * Drives MacUpdate::check() against releases published on the local service and looks at what it
 * leaves behind: the release on offer, the note for the user, the required flags, the stage and
 * the number of downloads. Most tests choose the automatic setting and the installed version,
 * publish a release and then check, since the outcome depends on all three. The argument of
 * check() says whether the user asked, which decides if a failure or an up-to-date result is told.
 * The later tests run several checks on one updater, to see how they treat work in progress and an
 * existing stage.
 */
#include <QSignalSpy>
#include <QTcpServer>

#include "update/UpdateFixture.h"

// The release check against the local service's feed.

namespace {

using ReleaseCheck = UpdateFixture;

// One installed version checked against a feed that offers 1.2.10; an empty note means the user is
// told nothing.
struct Offer {
    const char* name;
    const char* installed;
    bool manual;
    bool available;
    const char* note;
};

class ReleaseOffers : public UpdateFixture, public ::testing::WithParamInterface<Offer> {};

TEST_P(ReleaseOffers, OfferANewerReleaseAndSayWhenNoneIs) {
    setAutomatic(false);
    makeUpdater(QString::fromUtf8(GetParam().installed));
    // The minimum of 1.0.0 is below every installed version in the table, so no row makes the
    // update a required one.
    const MacRelease release = publish(QStringLiteral("1.2.10"), QStringLiteral("1.0.0"));
    check(GetParam().manual);
    EXPECT_EQ(updater->available(),
              GetParam().available ? std::optional(release) : std::optional<MacRelease>());
    EXPECT_EQ(updater->note(), QString::fromUtf8(GetParam().note));
    EXPECT_FALSE(updater->required());
    EXPECT_FALSE(app->model->requiredUpdate());
    EXPECT_FALSE(updater->busy());
    // Nothing is installed when updates are not automatic and none is required.
    EXPECT_EQ(downloads(release.current), 0);
}

// The up-to-date note appears only when the user asked. It names the installed version, not the
// published one: with 1.3.0 installed and 1.2.10 in the feed it says 1.3.0, and the older release
// is not offered.
INSTANTIATE_TEST_SUITE_P(MacUpdate, ReleaseOffers,
                         ::testing::Values(Offer{"newerManual", "1.2.9", true, true, ""},
                                           Offer{"newerAutomatic", "1.2.9", false, true, ""},
                                           Offer{"sameManual", "1.2.10", true, false,
                                                 "Установлена актуальная версия 1.2.10"},
                                           Offer{"sameAutomatic", "1.2.10", false, false, ""},
                                           Offer{"newerInstalled", "1.3.0", true, false,
                                                 "Установлена актуальная версия 1.3.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameter is passed to check(): true when the user asked, false for an automatic check.
class RequiredUpdate : public UpdateFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(RequiredUpdate, BlocksRecordingAndInstallsEvenWhenNotAutomatic) {
    setAutomatic(false);
    makeUpdater(QStringLiteral("1.0.0"));
    // The version the bundles report is set to the published 1.1.0, so that it agrees with the
    // release staged below.
    bundles->bundleIdentity.shortVersion = QStringLiteral("1.1.0");
    // The minimum of 1.1.0 is above the installed 1.0.0, which makes the release required. An
    // installed version equal to the minimum would not be, as the first check of the feed failure
    // tests shows.
    const MacRelease release = publish(QStringLiteral("1.1.0"), QStringLiteral("1.1.0"));
    check(GetParam());
    EXPECT_TRUE(app->model->requiredUpdate());
    EXPECT_TRUE(updater->required());
    EXPECT_EQ(updater->available(), release);
    // Compares the whole sequence of notes, so an extra, missing or reordered one fails the test.
    EXPECT_EQ(notes, (QStringList{"Для записи требуется обновление.", "Скачиваем обновление…",
                                  "Обновление готово к установке при выходе."}));
    EXPECT_EQ(downloads(release.current), 1);
    EXPECT_TRUE(updater->staged().has_value());
    // Staged in the background: nobody is asked to restart.
    EXPECT_TRUE(app->alerts->shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(MacUpdate, RequiredUpdate, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "manual" : "automatic"; });

// One way to spoil the feed, with the description the user should then read.
struct FeedFailure {
    const char* name;
    // Takes the fixture as an argument because the table is built outside any test, and each test
    // has a fixture of its own.
    std::function<void(UpdateFixture&)> breakFeed;
    const char* description;
};

// Each row runs in both tests below, once with a check the user asked for and once with an
// automatic one.
class FeedFailures : public UpdateFixture, public ::testing::WithParamInterface<FeedFailure> {
protected:
    // A first check that succeeds: a newer release on offer, no update required.
    void SetUp() override {
        UpdateFixture::SetUp();
        setAutomatic(false);
        makeUpdater(QStringLiteral("1.0.0"));
        release = publish(QStringLiteral("1.2.0"), QStringLiteral("1.0.0"));
        check(false);
        // A fatal failure here keeps the test body from running, as the later comparisons mean
        // nothing without a first offer.
        ASSERT_EQ(updater->available(), release);
        // Set by somebody else meanwhile: a failed check must not recompute it.
        app->model->setRequiredUpdate(true);
        // Comes last, since the first check needs a working feed.
        GetParam().breakFeed(*this);
    }

    // The updater's flag stays false while the model's stays true. The release published in SetUp
    // has a minimum equal to the installed 1.0.0, so recomputing the model's flag from it would
    // have cleared it.
    void expectNothingElseChanged() {
        EXPECT_EQ(updater->available(), release);
        EXPECT_FALSE(updater->required());
        EXPECT_TRUE(app->model->requiredUpdate());
        EXPECT_FALSE(updater->busy());
        EXPECT_FALSE(updater->staged().has_value());
    }

    // The offer of the first check, which has to survive the failed one.
    MacRelease release;
};

TEST_P(FeedFailures, AreToldOnlyToTheUserWhoAsked) {
    check(true);
    EXPECT_EQ(updater->note(), QStringLiteral("Проверка обновления не удалась. ") +
                                   QString::fromUtf8(GetParam().description));
    expectNothingElseChanged();
}

TEST_P(FeedFailures, PassSilentlyWhenAutomatic) {
    // Created after the check in SetUp, so it counts only changes made by the failing one.
    // Counting also catches a note that is set and then cleared, which the comparison of the final
    // text would miss.
    QSignalSpy noteChanges(updater.get(), &MacUpdate::noteChanged);
    check(false);
    EXPECT_EQ(noteChanges.count(), 0);
    EXPECT_EQ(updater->note(), QString());
    expectNothingElseChanged();
}

// Makes the service answer with this exact text as its feed, so a row can send a body that is not
// a proper descriptor.
void feedText(UpdateFixture& fixture, const QString& text) {
    fixture.app->service.admin("POST", "/__admin/release", QJsonObject{{"feedText", text}});
}

// Adds the feed's path to the rule, so that a row states only what goes wrong there.
void fault(UpdateFixture& fixture, QJsonObject rule) {
    rule.insert("path", "/api/recorder/macos");
    fixture.app->service.faults(QJsonArray{rule});
}

INSTANTIATE_TEST_SUITE_P(
    MacUpdate, FeedFailures,
    ::testing::Values(
        FeedFailure{"serverError",
                    [](UpdateFixture& f) {
                        fault(f, {{"status", 500}});
                    },
                    "Сервис версий недоступен."},
        FeedFailure{"noFeed",
                    [](UpdateFixture& f) { f.app->service.admin("DELETE", "/__admin/release"); },
                    "Сервис версий недоступен."},
        FeedFailure{"redirect",
                    [](UpdateFixture& f) {
                        // The redirect is reported like an unavailable service, although its
                        // target is on the same origin.
                        fault(f, {{"redirect", f.app->service.origin + "/api/recorder/linux"}});
                    },
                    "Сервис версий недоступен."},
        FeedFailure{"created",
                    [](UpdateFixture& f) {
                        // Even a success status fails the check when it is 201.
                        fault(f, {{"status", 201}});
                    },
                    "Сервис версий недоступен."},
        FeedFailure{"notJson", [](UpdateFixture& f) { feedText(f, "<html>версии</html>"); },
                    "Данные версии не читаются как JSON."},
        FeedFailure{
            "missingKey",
            [](UpdateFixture& f) { feedText(f, R"({"current": "1.3.0", "minimum": "1.0.0"})"); },
            "В данных версии нет поля «sha256»."},
        FeedFailure{"invalidDescriptor",
                    [](UpdateFixture& f) {
                        // The digest has the right length and characters, which leaves the minimum
                        // above the current version as the one thing wrong.
                        feedText(f, R"({"current": "1.9.0", "minimum": "2.0.0", "sha256": ")" +
                                        QString(64, QLatin1Char('a')) + R"("})");
                    },
                    "Некорректные данные версии."},
        // Valid JSON followed by more than a feed ever holds is not read into memory.
        FeedFailure{"oversized",
                    [](UpdateFixture& f) {
                        // Trailing spaces are allowed in JSON and the descriptor itself is valid,
                        // so the 102400 extra characters are the only reason to refuse it.
                        feedText(f, R"({"current": "1.3.0", "minimum": "1.0.0", "sha256": ")" +
                                        QString(64, QLatin1Char('a')) + R"("})" +
                                        QString(100 * 1024, QLatin1Char(' ')));
                    },
                    "Ответ сервиса слишком велик."},
        FeedFailure{"droppedConnection",
                    [](UpdateFixture& f) {
                        fault(f, {{"dropResponse", true}});
                    },
                    "Соединение с сервисом прервалось."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReleaseCheck, ToldWhenTheServiceCannotBeReached) {
    // A port that nobody listens on: the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port is read before the server closes, because afterwards serverPort() returns 0.
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    makeUpdater(QStringLiteral("1.0.0"), origin);
    QSignalSpy noteChanges(updater.get(), &MacUpdate::noteChanged);
    check(false);
    // Counted before the second check, which does set a note for the same failure.
    EXPECT_EQ(noteChanges.count(), 0);
    check(true);
    EXPECT_EQ(updater->note(), QStringLiteral("Проверка обновления не удалась. Сервис не принимает "
                                              "подключения."));
    EXPECT_FALSE(updater->available().has_value());
    EXPECT_FALSE(updater->busy());
}

TEST_F(ReleaseCheck, WhileBusyMakesNoRequest) {
    publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    setAutomatic(false);
    // The first check waits for the feed; a check or an install meanwhile does nothing.
    QCoro::Task<void> first = updater->check(*app->model, false);
    // A QCoro task starts running when it is called, so the updater is already busy before
    // anything awaits it. Without that the calls below would test nothing.
    ASSERT_TRUE(updater->busy());
    test::await(updater->check(*app->model, true));
    test::await(
        updater->install(MacRelease{"1.3.0", "1.0.0", QString(64, 'a')}, *app->model, true));
    EXPECT_TRUE(notes.isEmpty());
    // Lets the first check finish before the final counts are read.
    test::await(std::move(first));
    EXPECT_FALSE(updater->busy());
    EXPECT_EQ(feedRequests(), 1);
    // Automatic updates are off, so the finished check does not download either; a download here
    // could come only from the install called meanwhile.
    EXPECT_EQ(downloads(QStringLiteral("1.3.0")), 0);
    EXPECT_TRUE(updater->available().has_value());
}

// Here the automatic setting is left as the fixture has it, and the first check goes straight on
// to a stage.
TEST_F(ReleaseCheck, KeepsAStageOfTheNewestReleaseAndDiscardsAnOlderOne) {
    const MacRelease first = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    check(false);
    ASSERT_TRUE(updater->staged().has_value()) << updater->note().toStdString();
    // A copy of the path, needed later to see that the files are gone once the updater has let go
    // of the stage.
    const QString staged = *updater->staged();
    EXPECT_EQ(updater->stagedRelease(), first);
    EXPECT_EQ(updater->note(), QStringLiteral("Обновление готово к установке при выходе."));

    // The same release again, asked by the user: the waiting stage keeps its note, and neither
    // another check nor another background install downloads it again.
    const QStringList notesBefore = notes;
    check(true);
    test::await(updater->install(first, *app->model, true));
    EXPECT_EQ(updater->staged(), staged);
    EXPECT_EQ(notes, notesBefore);
    EXPECT_EQ(downloads(first.current), 1);
    EXPECT_EQ(workFolders().size(), 1);

    // A newer release replaces it: the old stage and its folder go.
    setAutomatic(false);
    bundles->bundleIdentity.shortVersion = QStringLiteral("1.4.0");
    const MacRelease second = publish(QStringLiteral("1.4.0"), QStringLiteral("1.0.0"));
    // With automatic updates off, this check offers 1.4.0 without staging it. The empty stage
    // below therefore shows that the old one was dropped, not that it was swapped for a new one.
    check(true);
    EXPECT_FALSE(updater->staged().has_value());
    EXPECT_FALSE(updater->stagedRelease().has_value());
    EXPECT_FALSE(QFileInfo::exists(staged));
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_EQ(updater->available(), second);
    // The note that an update is ready must go together with the stage it spoke of.
    EXPECT_EQ(updater->note(), QString());
}

// A stage belongs to a whole descriptor, not to a version number alone. Matching by version would
// keep 1.3.0 ready to install although its bytes are no longer those the feed describes.
TEST_F(ReleaseCheck, DiscardsAStageWhenTheSameVersionHasAnotherDigest) {
    publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    check(false);
    ASSERT_TRUE(updater->staged().has_value());
    setAutomatic(false);
    publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));  // new bytes, same version
    // The updater is the same one, so the stage of the first check is still there when the second
    // digest arrives.
    check(false);
    EXPECT_FALSE(updater->staged().has_value());
    EXPECT_TRUE(workFolders().isEmpty());
}

}  // namespace
