/*
 * Takes an updater through a release's whole path: download over HTTP, a staged copy in a work
 * folder beside the running application, the restart question, the exchange of the two bundles,
 * then the hand-over or the install at quit. A test arranges the fakes or the service's faults,
 * calls install or check, which wait for the work to end, and reads the result from the note, the
 * stage, the disk and the calls the fakes recorded. Bundles are told apart by the content of their
 * version file, "old" for the running one and "new" for the image's. Parameterised suites run one
 * body over a table of cases.
 */
#include <QRegularExpression>
#include <QSignalSpy>

#include "service/RecorderError.h"
#include "support/DededadaProbe.h"
#include "update/UpdateFixture.h"

// Installing a release: the download, the stage, the restart and the swap at quit.

namespace {

using UpdateInstall = UpdateFixture;

// One install that succeeds. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct Staging {
    const char* name;
    bool upperCaseDigest;
    bool automatic;
    const char* note;
    // The download site first sends the image's request to a secure address (its own again).
    bool redirected = false;
};

class Stagings : public UpdateFixture, public ::testing::WithParamInterface<Staging> {};

// Installs in the background, then follows the image backwards from the stage to its download:
// first what is left on disk, then what the fakes were asked to do.
TEST_P(Stagings, StageAVerifiedCopyBesideTheRunningApplication) {
    setAutomatic(GetParam().automatic);
    // Must be set before publish, which reads it while composing the feed's digest.
    upperCaseDigest = GetParam().upperCaseDigest;
    const MacRelease release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    // Checks that the case really has the letter case it names. A digest of digits alone would
    // equal its own upper case, at odds of (10/16)^64, about 1 in 10^13.
    ASSERT_EQ(release.sha256 == release.sha256.toUpper(), GetParam().upperCaseDigest);
    const QString address = "/downloads/VornicRecorder-1.3.0-macos.dmg";
    if (GetParam().redirected) {
        // The redirect leads back to the same path, so it is limited to one use: the first request
        // is sent round, the second gets the image. Without the limit the download would go in
        // circles. Both requests count, hence the 2 expected below.
        app->service.faults(QJsonArray{QJsonObject{
            {"path", address}, {"redirect", app->service.origin + address}, {"times", 1}}});
    }
    install(release, true);

    ASSERT_EQ(updater->note(), QString::fromUtf8(GetParam().note));
    EXPECT_EQ(notes.first(), QStringLiteral("Скачиваем обновление…"));
    ASSERT_EQ(workFolders().size(), 1);
    const QString folder = workFolders().first();
    // An upper-case UUID behind the prefix that workFolders() looks for. With its hyphens it has 8
    // + 3 * 5 + 1 + 12 = 36 characters, the same length the mount point's name is checked for.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.vornic-update-[0-9A-F]{8}(-[0-9A-F]{4}){3}-"
                                                  "[0-9A-F]{12}$"))
                    .match(folder)
                    .hasMatch())
        << folder.toStdString();
    // Mode 0700 is expected: no access for the group or for others.
    const QString work = applications.filePath(folder);
    // The user's bits repeat the owner's for the owner.
    EXPECT_EQ(
        QFileInfo(work).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(updater->staged(), work + QStringLiteral("/Vornic Dededada.app"));
    EXPECT_EQ(updater->stagedRelease(), release);
    EXPECT_EQ(contentOf(*updater->staged()), "new");
    EXPECT_EQ(contentOf(running), "old");
    // The staged copy is what gets verified, not the bundle inside the image, since the staged
    // copy is what later takes the running application's place. Comparing with a list of one also
    // shows that it happened once.
    EXPECT_EQ(signature->verified, QStringList{*updater->staged()});
    EXPECT_EQ(bundles->probed, QStringList{*updater->staged()}) << "it runs here";
    EXPECT_FALSE(updater->busy());

    // The image came over HTTP into a file of its own, which is gone again; it was opened at a
    // fresh mount point in the temporary folder and closed again.
    EXPECT_EQ(downloads(release.current), GetParam().redirected ? 2 : 1);
    ASSERT_EQ(image->images.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(image->images.first()));
    ASSERT_EQ(image->attached.size(), 1);
    const QFileInfo mountPoint(image->attached.first());
    // absolutePath() of a QFileInfo is the folder holding the entry, without the entry's own name,
    // so this compares the mount point's parent with the temporary folder.
    EXPECT_EQ(mountPoint.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}$"))
                    .match(mountPoint.fileName())
                    .hasMatch());
    // Each recorded copy is a pair of source and destination: out of the mounted image, straight
    // into the work folder.
    EXPECT_EQ(image->copies,
              (QList<QStringList>{{mountPoint.filePath() + QStringLiteral("/Vornic Dededada.app"),
                                   *updater->staged()}}));
    EXPECT_EQ(image->detached, image->attached);
    // In the background nobody is asked.
    EXPECT_TRUE(app->alerts->shown.isEmpty());
}

// Only `automatic` changes the note: when on, it names the quit as the moment of the install; when
// off, it just says the update is ready. An upper-case digest and a redirect have to end in the
// same stage as the plain case.
INSTANTIATE_TEST_SUITE_P(
    MacUpdate, Stagings,
    ::testing::Values(
        Staging{"automatic", false, true, "Обновление готово к установке при выходе."},
        Staging{"byTheUser", false, false, "Обновление готово к установке."},
        Staging{"upperCaseDigest", true, true, "Обновление готово к установке при выходе."},
        Staging{"redirected", false, true, "Обновление готово к установке при выходе.", true}),
    [](const auto& info) { return std::string(info.param.name); });

// One install that must fail. `description` is the part of the note after the common "Обновление
// сорвалось. ".
struct Rejection {
    const char* name;
    // Runs after a good release was published and before the install, so it may break a fake, add
    // a fault, publish again or build another updater. The lambdas reach all of this because the
    // fixture's members are public.
    std::function<void(UpdateFixture&)> arrange;
    const char* description;
    // Whether the image was open when the failure came, and so has to be closed again.
    bool attached;
};

class Rejections : public UpdateFixture, public ::testing::WithParamInterface<Rejection> {};

TEST_P(Rejections, StageNothingAndLeaveNothingBehind) {
    // The temporary folder is shared with other programs and earlier runs, so it is compared with
    // its state before the test instead of being expected empty.
    const QStringList imagesBefore = imagesInTemporaryFolder();
    MacRelease release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    GetParam().arrange(*this);
    if (app->service.state()["release"].toObject().isEmpty()) {
        release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    }
    // Each publish makes new random bytes and so another digest. A case that published again has
    // outdated the release held here, so the digest is read back from the service and install gets
    // what the feed announces now.
    const auto fed = app->service.state()["release"].toObject()["macos"].toObject();
    if (fed.contains("sha256")) {
        release.sha256 = fed["sha256"].toString();
    }
    install(release, true);
    EXPECT_EQ(updater->note(),
              QStringLiteral("Обновление сорвалось. ") + QString::fromUtf8(GetParam().description));
    EXPECT_FALSE(updater->staged().has_value());
    EXPECT_FALSE(updater->stagedRelease().has_value());
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_FALSE(updater->busy());
    // Runs zero times for a case that failed before the image reached the fake.
    for (const QString& downloaded : image->images) {
        EXPECT_FALSE(QFileInfo::exists(downloaded));
    }
    // Closed whenever it was opened, never otherwise.
    EXPECT_EQ(image->detached, GetParam().attached ? image->attached : QStringList());
    for (const QString& mountPoint : image->attached) {
        EXPECT_FALSE(QFileInfo::exists(mountPoint));
    }
    // The fake knows only the paths it was given. Looking at the folder itself also catches a
    // partial download left by a case that broke off earlier.
    EXPECT_EQ(imagesInTemporaryFolder(), imagesBefore);
    EXPECT_EQ(contentOf(running), "old");
}

// Failures up to and including the opening of the image expect no detach. Those that come later
// (copy, signature, identity, trial run) expect one, whatever went wrong in between.
INSTANTIATE_TEST_SUITE_P(
    MacUpdate, Rejections,
    ::testing::Values(
        Rejection{"wrongDigest",
                  [](UpdateFixture& f) {
                      // Has the right length and only hex digits, so it is the comparison with the
                      // downloaded bytes that fails, not the digest's form.
                      f.publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"),
                                QString(64, QLatin1Char('e')));
                  },
                  "Не совпала контрольная сумма загрузки.", false},
        Rejection{"attachFails", [](UpdateFixture& f) { f.image->attachWorks = false; },
                  "Не удалось подготовить установщик.", false},
        Rejection{"attachCannotRun",
                  [](UpdateFixture& f) {
                      // Unlike a plain refusal to attach, which gets a general wording, an error
                      // thrown by the platform brings its own description into the note.
                      f.image->attachThrows = PlatformError(
                          QStringLiteral("process"), 2, QStringLiteral("Программа не найдена."));
                  },
                  "Программа не найдена.", false},
        Rejection{"copyFails", [](UpdateFixture& f) { f.image->copyWorks = false; },
                  "Не удалось подготовить установщик.", true},
        Rejection{"signatureRejected", [](UpdateFixture& f) { f.signature->passes = false; },
                  "Не удалось проверить подпись приложения.", true},
        Rejection{"otherIdentifier",
                  [](UpdateFixture& f) {
                      f.bundles->bundleIdentity.identifier = QStringLiteral("report.vornic.other");
                  },
                  "Версия приложения в установщике не совпадает.", true},
        Rejection{"otherVersion",
                  [](UpdateFixture& f) {
                      // A signature that passes is not enough: the bundle says 1.2.9 where the
                      // release promised 1.3.0.
                      f.bundles->bundleIdentity.shortVersion = QStringLiteral("1.2.9");
                  },
                  "Версия приложения в установщике не совпадает.", true},
        Rejection{"noVersion",
                  [](UpdateFixture& f) { f.bundles->bundleIdentity.shortVersion.reset(); },
                  "Версия приложения в установщике не совпадает.", true},
        Rejection{"notServed",
                  [](UpdateFixture& f) {
                      // Leaves a release that has a version and a digest but no installer behind
                      // it, so the feed looks complete and the download is what fails.
                      f.app->service.admin("DELETE", "/__admin/release");
                      f.publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"), std::nullopt,
                                false);
                  },
                  "Установщик недоступен.", false},
        Rejection{"doesNotRunHere", [](UpdateFixture& f) { f.bundles->probeFails = true; },
                  "Новая версия не запускается на этом компьютере.", true},
        // Refused from its announced length, before any of it is written.
        Rejection{"imageTooLarge",
                  [](UpdateFixture& f) {
                      // 65536 bytes allowed against an image of 300 * 1024 + 17 = 307217. Limits
                      // reach the updater through makeUpdater, so changing the field takes effect
                      // only with a new updater.
                      f.limits.imageBytes = 64 * 1024;
                      f.makeUpdater(QStringLiteral("1.2.9"));
                  },
                  "Установщик недоступен.", false},
        Rejection{"endlessDownload",
                  [](UpdateFixture& f) {
                      // 4194304 bytes, well above the real image's 307217, so it is the body
                      // without an end that crosses the limit and not the image's own size.
                      f.limits.imageBytes = 4 << 20;
                      f.makeUpdater(QStringLiteral("1.2.9"));
                      f.app->service.faults(
                          QJsonArray{QJsonObject{{"path", "/downloads/*"}, {"endless", true}}});
                  },
                  "Установщик недоступен.", false},
        Rejection{"redirectedToAnInsecureAddress",
                  [](UpdateFixture& f) {
                      // The target is plain http. The redirected case among the successful
                      // installs stays on the service's own origin and goes through.
                      f.app->service.faults(QJsonArray{QJsonObject{
                          {"path", "/downloads/*"},
                          {"redirect", "http://127.0.0.1:9/VornicRecorder-1.3.0-macos.dmg"}}});
                  },
                  "Сервис перенаправил запрос по недопустимому адресу.", false},
        Rejection{"downloadBreaksOff",
                  [](UpdateFixture& f) {
                      f.app->service.faults(QJsonArray{
                          QJsonObject{{"path", "/downloads/*"}, {"dropResponse", true}}});
                  },
                  "Соединение с сервисом прервалось.", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateInstall, AskToMoveAnApplicationOutsideAWritableFolder) {
    // The running application's folder cannot hold a work folder: here a file is in its way.
    writeFile(applications.filePath(QStringLiteral("Applications")), "a file");
    // Nothing can be created below a plain file, whatever the account. Taking away write
    // permission instead would not stop a test run as root.
    bundles->runningPath =
        applications.filePath(QStringLiteral("Applications/Vornic Dededada.app"));
    const MacRelease release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    install(release, false);
    EXPECT_EQ(updater->note(),
              QStringLiteral("Обновление сорвалось. Переместите Vornic Dededada в доступную для "
                             "записи папку «Программы» и запустите оттуда."));
    // The work folder is needed before the image is, so an install that cannot have one ends
    // without fetching anything.
    EXPECT_EQ(downloads(release.current), 0);
    EXPECT_FALSE(updater->busy());
}

// A program run from outside a bundle of its own (a copy in a "bin" folder of the user's)
// names no bundle: nothing is downloaded, no folder is made beside it, none is exchanged.
TEST_F(UpdateInstall, AnApplicationOutsideItsBundleIsNotUpdated) {
    bundles->runningPath.clear();
    const MacRelease release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    // Automatic updates are on, so a check that finds a release goes straight on to installing it.
    // That is why a mere check ends with the install's failure in the note, while the release
    // still counts as available.
    check(false);
    EXPECT_EQ(updater->available(), release);
    EXPECT_EQ(updater->note(),
              QStringLiteral("Обновление сорвалось. Переместите Vornic Dededada в доступную для "
                             "записи папку «Программы» и запустите оттуда."));
    EXPECT_EQ(downloads(release.current), 0);
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_TRUE(bundles->exchanges.isEmpty());
    EXPECT_FALSE(updater->busy());
}

// An image that was refused is not fetched again at every periodic check, only once the feed
// offers another.
TEST_F(UpdateInstall, ARefusedImageIsNotDownloadedAgainUntilTheFeedChanges) {
    signature->passes = false;
    publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    check(false);
    const QString refused = "Обновление сорвалось. Не удалось проверить подпись приложения.";
    EXPECT_EQ(updater->note(), refused);
    check(false);
    EXPECT_EQ(downloads(QStringLiteral("1.3.0")), 1);
    EXPECT_EQ(updater->note(), refused) << "the reason still shows";

    signature->passes = true;
    // The fake must report the version of the coming release, or the new image would be turned
    // down for its version although its signature passes.
    bundles->bundleIdentity.shortVersion = QStringLiteral("1.3.1");
    publish(QStringLiteral("1.3.1"), QStringLiteral("1.0.0"));
    check(false);
    EXPECT_EQ(downloads(QStringLiteral("1.3.1")), 1);
    EXPECT_TRUE(updater->staged().has_value());
}

// What a run that was killed left: an old work folder (read-only inside, as an unpacked image
// is), a download; the stage of this run stays.
TEST_F(UpdateInstall, LeftoversOfAnEarlierRunAreSweptAtStart) {
    const QString old = applications.filePath(QStringLiteral(".vornic-update-OLD"));
    ASSERT_TRUE(QDir().mkpath(old + QStringLiteral("/Vornic Dededada.app/Contents")));
    writeFile(old + QStringLiteral("/Vornic Dededada.app/Contents/Info.json"), "{}");
    // The permissions go only after the file inside is written, since a read-only folder takes no
    // new entries. Removing an entry also needs write permission on its folder, so for an ordinary
    // account the sweep has to give that permission back before it can delete the tree.
    for (const QString& folder : {old + QStringLiteral("/Vornic Dededada.app/Contents"),
                                  old + QStringLiteral("/Vornic Dededada.app"), old}) {
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    // Matches the name pattern of the updater's own downloads; the user's file below does not, and
    // has to survive the sweep.
    const QString download = QDir::temp().filePath(QStringLiteral("vornic-update-AbC123.dmg"));
    writeFile(download, "partial");
    const QString userFile = applications.filePath(QStringLiteral("notes.txt"));
    writeFile(userFile, "the user's");
    install(publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0")), true);
    ASSERT_TRUE(updater->staged().has_value());

    updater->sweepLeftovers();
    // The staged bundle's parent is this run's work folder, the one folder the sweep has to spare.
    EXPECT_EQ(workFolders(), QStringList{QFileInfo(*updater->staged()).dir().dirName()});
    EXPECT_FALSE(QFileInfo::exists(download));
    EXPECT_TRUE(QFileInfo::exists(userFile));
    EXPECT_EQ(contentOf(running), "old");
    // Mount points are made in the temporary folder, so the image piece is asked, once, to clear
    // up there too.
    EXPECT_EQ(image->swept, QStringList{QDir::tempPath()});
}

TEST_F(UpdateInstall, FailsClearlyWithoutThePlatformsPieces) {
    // The updater built by SetUp got its pieces when it was made. Clearing the fixture's pointer
    // changes nothing until makeUpdater passes it on.
    image.reset();
    makeUpdater(QStringLiteral("1.2.9"));
    const MacRelease release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    check(false);
    EXPECT_EQ(updater->available(), release);
    EXPECT_EQ(
        updater->note(),
        QStringLiteral("Обновление сорвалось. Установка обновлений в этой сборке недоступна."));
    EXPECT_EQ(downloads(release.current), 0);
    // Without a stage, quitting has nothing to install and must not fail for the lack of an image
    // piece.
    EXPECT_NO_THROW(updater->applyAtExit());
}

// A state in which the update button must be ignored. The uploading case keeps the phase idle,
// which shows that an upload alone is enough.
struct Busy {
    const char* name;
    Phase phase;
    bool uploading;
};

class ButtonWhileBusy : public UpdateFixture, public ::testing::WithParamInterface<Busy> {};

TEST_P(ButtonWhileBusy, DoesNothing) {
    const MacRelease release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    DededadaProbe::setPhase(*app->model, GetParam().phase);
    app->model->setUploading(GetParam().uploading);
    // Drops what the set-up sent to the service, so the list checked below holds only what the
    // button caused.
    app->service.clearRequests();
    install(release, false);
    EXPECT_TRUE(app->service.requests().isEmpty());
    // `notes` collects every change, so an empty list means that not even a passing message
    // appeared.
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(app->alerts->shown.isEmpty());
    EXPECT_FALSE(updater->busy());
}

INSTANTIATE_TEST_SUITE_P(MacUpdate, ButtonWhileBusy,
                         ::testing::Values(Busy{"recording", Phase::recording, false},
                                           Busy{"starting", Phase::starting, false},
                                           Busy{"uploading", Phase::idle, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Installs by the update button, answering the restart question with `answer`.
class Restart : public UpdateFixture {
protected:
    // `answer` is an index into the buttons checked below: 0 restarts, 1 is "later". It is set
    // before the install because the question is answered while install runs. A failed ASSERT in
    // here ends only this helper, not the test that called it.
    void installAnswering(int answer) {
        app->alerts->answers = {answer};
        release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
        install(release, false);
        ASSERT_EQ(app->alerts->shown.size(), 1);
        const Alert& asked = app->alerts->shown.first();
        EXPECT_EQ(asked.message, QStringLiteral("Перезапустить Vornic Dededada?"));
        EXPECT_EQ(asked.informative, QStringLiteral("Версия 1.3.0 готова к установке."));
        EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Обновить и перезапустить"),
                                              QStringLiteral("Позже")}));
    }

    // The release of the last install, kept so that a test can press the button for it again.
    MacRelease release;
};

TEST_F(Restart, LaterKeepsTheStage) {
    installAnswering(1);
    // Putting the restart off clears the note but not the stage.
    EXPECT_EQ(updater->note(), QString());
    ASSERT_TRUE(updater->staged().has_value());
    EXPECT_EQ(contentOf(*updater->staged()), "new");
    EXPECT_TRUE(bundles->exchanges.isEmpty());
    EXPECT_EQ(app->model->phase(), Phase::idle);

    // The update button again: the stage is offered at once, without a download.
    app->alerts->answers = {1};
    install(release, false);
    EXPECT_EQ(app->alerts->shown.size(), 2);
    EXPECT_EQ(downloads(release.current), 1);
}

TEST_F(Restart, RestartsIntoTheNewVersion) {
    // The spy and the phase listener are connected before the install, since the signals they
    // record are sent while it runs.
    QSignalSpy ending(updater.get(), &MacUpdate::terminateRequested);
    QList<Phase> phases;
    QObject::connect(app->model.get(), &Dededada::phaseChanged, app->model.get(),
                     [&] { phases << app->model->phase(); });
    installAnswering(0);
    EXPECT_EQ(contentOf(running), "new");
    EXPECT_EQ(bundles->launches, QStringList{running});
    EXPECT_EQ(ending.count(), 1);
    EXPECT_EQ(phases, (QList<Phase>{Phase::updating, Phase::idle}));
    // The work folder holds the old application until the new version's start sweeps it.
    EXPECT_FALSE(updater->staged().has_value());
    ASSERT_EQ(workFolders().size(), 1);
    EXPECT_EQ(contentOf(applications.filePath(workFolders().first()) + "/Vornic Dededada.app"),
              "old");
    EXPECT_FALSE(updater->busy());
    // The new version takes the launch socket over: this one just ends.
    ASSERT_TRUE(updater->handingOver());
    // The callback says at once that the launch socket was taken over, so the 30 seconds are not
    // used up. True means the new version stays: still one exchange, and no process ended.
    EXPECT_TRUE(updater->finishHandOver([] { return true; }, std::chrono::seconds(30)));
    EXPECT_EQ(bundles->exchanges.size(), 1);
    EXPECT_TRUE(bundles->ended.isEmpty());
    EXPECT_EQ(contentOf(running), "new");
    updater->sweepLeftovers();
    EXPECT_TRUE(workFolders().isEmpty());
}

struct HandOverCase {
    const char* name;
    bool newVersionRuns;  // false: it ended at once
};

class HandOvers : public Restart, public ::testing::WithParamInterface<HandOverCase> {};

// A new version that ends at once, or never takes the launch socket over, is ended and the
// old one put back; the next start says so, once.
TEST_P(HandOvers, PutTheOldVersionBackWhenTheNewOneDoesNotTakeOver) {
    installAnswering(0);
    ASSERT_EQ(contentOf(running), "new");
    // Set after the launch, which itself succeeds in both cases. With the new version gone the
    // limit is an hour, so a prompt return shows that its end was noticed and not waited out. With
    // it still running the limit is 0 ms and runs out at once.
    bundles->instanceRuns = GetParam().newVersionRuns;
    // Never answers; the limit only matters while the new version still runs.
    const auto limit = GetParam().newVersionRuns ? std::chrono::milliseconds(0)
                                                 : std::chrono::milliseconds(std::chrono::hours(1));
    EXPECT_FALSE(updater->finishHandOver([] { return false; }, limit));
    EXPECT_EQ(contentOf(running), "old");
    // The first exchange put the new version in place during the install, the second undoes it.
    EXPECT_EQ(bundles->exchanges.size(), 2);
    // The launched process is ended in both cases, even where it is no longer running.
    EXPECT_EQ(bundles->ended, QList<qint64>{FakeApplicationBundles::launchedProcess});
    EXPECT_FALSE(updater->handingOver());

    // A second updater plays the next start. It shares the settings and the application folder
    // with the first but none of its members, so the reason has to outlive the object that failed.
    // The note is there right after construction, and reading it once uses it up.
    makeUpdater(QStringLiteral("1.2.9"));
    EXPECT_EQ(updater->note(), QStringLiteral("Обновление сорвалось. Новая версия не запустилась, "
                                              "возвращена прежняя."));
    makeUpdater(QStringLiteral("1.2.9"));
    EXPECT_EQ(updater->note(), QString()) << "told once";
}

INSTANTIATE_TEST_SUITE_P(MacUpdate, HandOvers,
                         ::testing::Values(HandOverCase{"endedAtOnce", false},
                                           HandOverCase{"neverTookOver", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The new version did not start and the old one could not be put back either: the new one is
// in place, so there is no stage left to install at every quit.
TEST_F(Restart, AFailedSwapBackLeavesNoStageBehind) {
    // Exchanges are numbered from 1: the first puts the new version in place, the launch fails,
    // and the second, meant to undo the first, fails too. The note then gives the failed exchange
    // as the reason, not the failed launch.
    bundles->launchFails = true;
    bundles->failingExchanges = {2};
    installAnswering(0);
    EXPECT_EQ(updater->note(), QStringLiteral("Обновление сорвалось. Разные тома."));
    EXPECT_EQ(contentOf(running), "new");
    EXPECT_FALSE(updater->staged().has_value());
    EXPECT_FALSE(updater->stagedRelease().has_value());
    // With the stage forgotten, quitting tries no third exchange. The failed one counts among the
    // two.
    EXPECT_NO_THROW(updater->applyAtExit());
    EXPECT_EQ(bundles->exchanges.size(), 2);
    EXPECT_EQ(app->model->phase(), Phase::idle);
}

// Here the exchange back succeeds, so the new version returns to its staged path and can be
// installed later without another download.
TEST_F(Restart, PutsTheOldApplicationBackWhenTheNewOneDoesNotStart) {
    bundles->launchFails = true;
    installAnswering(0);
    EXPECT_EQ(updater->note(), QStringLiteral("Обновление сорвалось. Приложение не запустилось."));
    EXPECT_EQ(bundles->exchanges.size(), 2);
    EXPECT_EQ(contentOf(running), "old");
    ASSERT_TRUE(updater->staged().has_value());
    EXPECT_EQ(contentOf(*updater->staged()), "new");
    EXPECT_EQ(app->model->phase(), Phase::idle);
}

TEST_F(Restart, ToldWhenTheSwapFails) {
    // Fails the first exchange, before anything has moved: no launch follows, and both bundles
    // stay where they were.
    bundles->exchangeFailures = 1;
    installAnswering(0);
    EXPECT_EQ(updater->note(), QStringLiteral("Обновление сорвалось. Разные тома."));
    EXPECT_TRUE(bundles->launches.isEmpty());
    EXPECT_EQ(contentOf(running), "old");
    EXPECT_TRUE(updater->staged().has_value());
    EXPECT_EQ(app->model->phase(), Phase::idle);
}

TEST_F(Restart, ChecksTheStageAgainBeforeTheSwap) {
    // The background install asks nothing, so this answer is for the button pressed later.
    app->alerts->answers = {0};
    release = publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0"));
    install(release, true);
    ASSERT_TRUE(updater->staged().has_value());
    // Something changed the staged copy since: its signature no longer holds.
    signature->passes = false;
    install(release, false);
    EXPECT_EQ(updater->note(),
              QStringLiteral("Обновление сорвалось. Не удалось проверить подпись приложения."));
    EXPECT_TRUE(bundles->exchanges.isEmpty());
    EXPECT_EQ(app->model->phase(), Phase::idle);
}

// What holds at quit. Either `automatic` or `required` is enough to install; with neither, the
// stage is thrown away.
struct AtQuit {
    const char* name;
    bool automatic;
    bool required;
    bool installs;
};

class ApplyAtExit : public UpdateFixture, public ::testing::WithParamInterface<AtQuit> {};

TEST_P(ApplyAtExit, InstallsWhenAutomaticOrRequiredAndDiscardsOtherwise) {
    setAutomatic(false);
    // "Later" to the restart question, which leaves a stage for the quit to deal with.
    app->alerts->answers = {1};
    if (GetParam().required) {
        // The installed 1.0.0 is below the minimum 1.1.0, so the release is required and a check
        // stages it although automatic updates are off. In the other branch 1.2.9 is above the
        // minimum 1.0.0, so the install has to be started by hand.
        makeUpdater(QStringLiteral("1.0.0"));
        publish(QStringLiteral("1.3.0"), QStringLiteral("1.1.0"));
        check(false);
    } else {
        install(publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0")), false);
    }
    ASSERT_TRUE(updater->staged().has_value());
    // Copied now because applyAtExit clears the stage, and the exchange is compared with this path
    // afterwards.
    const QString staged = *updater->staged();
    // Changed after staging: the setting that counts is the one in force at the quit.
    setAutomatic(GetParam().automatic);
    updater->applyAtExit();
    EXPECT_EQ(contentOf(running), GetParam().installs ? "new" : "old");
    const QList<QStringList> exchanges =
        GetParam().installs ? QList<QStringList>{{staged, running}} : QList<QStringList>();
    EXPECT_EQ(bundles->exchanges, exchanges);
    EXPECT_FALSE(updater->staged().has_value());
    // An installed update keeps the old version aside until the new one's start sweeps it.
    EXPECT_EQ(workFolders().size(), GetParam().installs ? 1 : 0);
    updater->sweepLeftovers();
    EXPECT_TRUE(workFolders().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(MacUpdate, ApplyAtExit,
                         ::testing::Values(AtQuit{"automatic", true, false, true},
                                           AtQuit{"required", false, true, true},
                                           AtQuit{"neither", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateInstall, AFailedInstallAtQuitIsToldAndKeepsTheStage) {
    install(publish(QStringLiteral("1.3.0"), QStringLiteral("1.0.0")), true);
    ASSERT_TRUE(updater->staged().has_value());
    bundles->exchangeFailures = 1;
    // Written out instead of EXPECT_THROW because the description is checked too. The FAIL is
    // needed, as the test would otherwise pass when nothing is thrown.
    try {
        updater->applyAtExit();
        FAIL() << "applied";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Разные тома."));
    }
    EXPECT_TRUE(updater->staged().has_value());
    EXPECT_EQ(contentOf(running), "old");

    // A second quit with the stage kept from the first. The signature is checked before the
    // exchange, so the count stays at 1, the attempt that failed above.
    signature->passes = false;
    EXPECT_THROW(updater->applyAtExit(), RecorderError);
    EXPECT_EQ(bundles->exchanges.size(), 1);
    EXPECT_TRUE(updater->staged().has_value());
}

TEST_F(UpdateInstall, NothingStagedNothingApplied) {
    EXPECT_NO_THROW(updater->applyAtExit());
    EXPECT_TRUE(bundles->exchanges.isEmpty());
}

TEST(ImageDigest, IsTheLowerCaseHexOfTheFileSha256) {
    QTemporaryDir folder;
    // Empty, within one mapped window, and over several windows with a partial last one.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(70 << 20) + 3}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            // i * 7 alone repeats every 256 bytes, which would make large blocks alike. Adding i /
            // 4099 shifts the pattern at a step that is no power of two (byte 4099 becomes 22
            // instead of 21), so reading a window twice or out of order changes the digest.
            bytes[i] = char(i * 7 + i / 4099);
        }
        const QString path = folder.filePath(QString::number(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // QFile buffers what it writes. Closing flushes it, so that imageDigest, which opens the
        // file by its path, sees the last bytes.
        file.close();
        EXPECT_EQ(MacUpdate::imageDigest(path),
                  QString::fromLatin1(
                      QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    // An empty file has a valid digest of its own, so a missing one must throw and not pass for
    // empty.
    EXPECT_THROW(MacUpdate::imageDigest(folder.filePath("missing")), PlatformError);
}

}  // namespace
