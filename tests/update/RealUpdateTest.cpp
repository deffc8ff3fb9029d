// The updater with this desktop's own pieces: a release made and signed as a real one is, served
// by the local service, is found, downloaded, verified, staged and put in place by the quit
// guard; what fails on the way never replaces the application and never keeps it from quitting.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "support/QtPrinters.h"

#include "core/Lifecycle.h"
#include "platform/UpdateFixture.h"
#include "platform/base/SettingsKeys.h"
#include "platform/linux/update/ArchiveInstallerImage.h"
#include "platform/linux/update/Ed25519Keys.h"
#include "platform/linux/update/Ed25519ManifestSignature.h"
#include "platform/linux/update/LinuxApplicationBundles.h"
#include "service/HttpSession.h"
#include "support/Await.h"
#include "support/ModelFixture.h"
#include "update/MacUpdate.h"

namespace {

class RealUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<ModelFixture>();
        running = applications.filePath(MacUpdate::applicationName);
        update_test::makeBundle(running, QStringLiteral("1.0.0"));

        services.platform = {
            std::make_shared<ArchiveInstallerImage>(),
            std::make_shared<Ed25519ManifestSignature>(*Ed25519::pinOf(key)),
            std::make_shared<LinuxApplicationBundles>(update_test::identifier,
                                                      running + "/Contents/MacOS/vornic-dededada")};
        services.alerts = app->alerts;
        services.settings = app->settings.settings.get();
        services.http = &http;
        services.origin = app->service.origin;
        services.downloadOrigin = app->service.origin;
        services.version = QStringLiteral("1.0.0");
        updater = std::make_shared<MacUpdate>(services);
    }

    // Publishes version 2.0.0, signed with `signer`, as the release tool packs it; `change`
    // may alter the bundle before it is signed, `tamper` after.
    void publish(const QByteArray& signer,
                 const std::function<void(const QString&)>& change = nullptr,
                 const std::function<void(const QString&)>& tamper = nullptr) {
        const QString next = releases.filePath(MacUpdate::applicationName);
        update_test::makeBundle(next, QStringLiteral("2.0.0"));
        update_test::writeFile(next + "/Contents/Resources/texts/new.txt", "new\n");
        if (change) {
            change(next);
        }
        Ed25519ManifestSignature::sign(next, signer);
        if (tamper) {
            tamper(next);
        }
        const QString image = releases.filePath(QStringLiteral("VornicRecorder-2.0.0-macos.dmg"));
        ArchiveInstallerImage::pack(next, image);
        app->service.admin(
            "POST", "/__admin/release",
            QJsonObject{{"current", "2.0.0"}, {"minimum", "1.0.0"}, {"installer", image}});
    }

    QString runningVersion() const {
        const auto identity = LinuxApplicationBundles(update_test::identifier).identity(running);
        return identity ? identity->shortVersion.value_or(QString()) : QStringLiteral("(none)");
    }
    QStringList workFolders() const {
        return QDir(applications.path())
            .entryList({QStringLiteral(".vornic-update-*")}, QDir::Dirs | QDir::Hidden);
    }
    Lifecycle::TerminateReply quit() {
        Lifecycle lifecycle{app->alerts, updater};
        lifecycle.setRecorder(app->model.get());
        return test::await(lifecycle.applicationShouldTerminate());
    }

    QByteArray key = Ed25519::generatePrivateKey();
    std::unique_ptr<ModelFixture> app;
    QTemporaryDir applications;
    QTemporaryDir releases;
    QString running;
    HttpSession http{nullptr, qEnvironmentVariable("VORNIC_TEST_CA")};
    MacUpdate::Services services;
    std::shared_ptr<MacUpdate> updater;
};

TEST_F(RealUpdate, ASignedReleaseIsStagedThenInstalledWhenTheApplicationQuits) {
    publish(key);
    test::await(updater->check(*app->model, false));
    ASSERT_TRUE(updater->staged()) << updater->note().toStdString();
    EXPECT_EQ(updater->note(), "Обновление готово к установке при выходе.");
    EXPECT_EQ(runningVersion(), "1.0.0") << "nothing is replaced before the quit";

    EXPECT_EQ(quit(), Lifecycle::TerminateReply::terminateNow);
    EXPECT_TRUE(app->alerts->shown.isEmpty());
    EXPECT_EQ(runningVersion(), "2.0.0");
    EXPECT_TRUE(QFile::exists(running + "/Contents/Resources/texts/new.txt"));
    ASSERT_EQ(workFolders().size(), 1) << "the old application waits aside";
    // The new version's start: what the update left goes, read-only folders and all.
    updater->sweepLeftovers();
    EXPECT_TRUE(workFolders().isEmpty());
}

// A release that is signed but cannot run here (built for a newer system; here a program that
// fails at once) never replaces the one that runs.
TEST_F(RealUpdate, AReleaseThatCannotRunHereIsNeverStaged) {
    publish(key, [](const QString& bundle) {
        update_test::writeFile(bundle + "/Contents/MacOS/vornic-dededada", "#!/bin/sh\nexit 1\n",
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                   QFile::ExeOther);
    });
    test::await(updater->check(*app->model, false));
    EXPECT_FALSE(updater->staged());
    EXPECT_EQ(updater->note(),
              "Обновление сорвалось. Новая версия не запускается на этом компьютере.");
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_EQ(quit(), Lifecycle::TerminateReply::terminateNow);
    EXPECT_EQ(runningVersion(), "1.0.0");
}

// A genuine release repacked with its program no longer executable, or its folders open to
// everybody: the modes are part of what was signed.
TEST_F(RealUpdate, AReleaseRepackedWithOtherModesIsRefused) {
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> repacks{
        {"program not executable",
         [](const QString& bundle) {
             QFile::setPermissions(bundle + "/Contents/MacOS/vornic-dededada",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
         }},
        {"text made executable", [](const QString& bundle) {
             QFile::setPermissions(bundle + "/Contents/Resources/texts/readme.txt",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }}};
    for (const auto& [name, repack] : repacks) {
        SCOPED_TRACE(name);
        publish(key, nullptr, repack);
        test::await(updater->check(*app->model, false));
        EXPECT_FALSE(updater->staged());
        EXPECT_EQ(updater->note(),
                  "Обновление сорвалось. Не удалось проверить подпись приложения.");
        EXPECT_TRUE(workFolders().isEmpty());
        QDir(releases.filePath(MacUpdate::applicationName)).removeRecursively();
        // The next release is another image: the refusal of this one does not hold it back.
        updater = std::make_shared<MacUpdate>(services);
    }
    EXPECT_EQ(runningVersion(), "1.0.0");
}

// The program copied out of its bundle into a folder of the user's: that folder is not a
// bundle, so nothing beside it is made, exchanged or removed.
TEST_F(RealUpdate, AProgramOutsideItsBundleLeavesTheUsersFoldersAlone) {
    const QString apps = applications.filePath("Apps");
    const QString program = apps + "/vornic/bin/vornic-dededada";
    update_test::writeFile(program, update_test::program("1.0.0"),
                           QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    update_test::writeFile(apps + "/vornic/Contents/Info.json", update_test::info("1.0.0"));
    update_test::writeFile(apps + "/thesis.docx", "four years of work");
    const auto before = update_test::snapshot(apps);
    services.platform.bundles =
        std::make_shared<LinuxApplicationBundles>(update_test::identifier, program);
    updater = std::make_shared<MacUpdate>(services);
    publish(key);

    test::await(updater->check(*app->model, false));
    EXPECT_FALSE(updater->staged());
    EXPECT_EQ(app->service.requestsTo("GET", "/downloads/VornicRecorder-2.0.0-macos.dmg").size(),
              0);
    EXPECT_EQ(quit(), Lifecycle::TerminateReply::terminateNow);
    updater->sweepLeftovers();
    EXPECT_EQ(update_test::snapshot(apps), before);
    EXPECT_TRUE(QDir(applications.path())
                    .entryList({QStringLiteral(".vornic-update-*")}, QDir::Dirs | QDir::Hidden)
                    .isEmpty());
}

// A stage changed after it was verified (a file added to it) is checked again at quit: the
// application is not replaced, the user is told, and the quit goes on.
TEST_F(RealUpdate, AStageChangedAfterStagingIsRefusedAtQuitAndTheQuitGoesOn) {
    publish(key);
    test::await(updater->check(*app->model, false));
    ASSERT_TRUE(updater->staged());
    update_test::writeFile(*updater->staged() + "/Contents/MacOS/extra", "not signed");

    EXPECT_EQ(quit(), Lifecycle::TerminateReply::terminateNow);
    ASSERT_EQ(app->alerts->shown.size(), 1);
    EXPECT_EQ(app->alerts->shown.first().message, "Обновление сорвалось");
    EXPECT_EQ(runningVersion(), "1.0.0");
    EXPECT_TRUE(QFile::exists(running + "/Contents/MacOS/vornic-dededada"));
}

TEST_F(RealUpdate, AReleaseSignedWithAnotherKeyIsNeverStaged) {
    publish(Ed25519::generatePrivateKey());
    test::await(updater->check(*app->model, true));
    EXPECT_FALSE(updater->staged());
    EXPECT_EQ(updater->note(), "Обновление сорвалось. Не удалось проверить подпись приложения.");
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_EQ(quit(), Lifecycle::TerminateReply::terminateNow);
    EXPECT_EQ(runningVersion(), "1.0.0");
}

}  // namespace

namespace {

// A restart into a release that answers the probe but ends at once when really started (its
// program here does just that): once the old instance has let the launch socket go, the new one
// never takes it, so the old version is put back and the next start says why.
TEST_F(RealUpdate, ARestartIntoAVersionThatEndsAtOncePutsTheOldOneBack) {
    publish(key);
    app->alerts->answers = {0};
    const MacRelease release{QStringLiteral("2.0.0"), QStringLiteral("1.0.0"),
                             MacUpdate::imageDigest(releases.filePath(
                                 QStringLiteral("VornicRecorder-2.0.0-macos.dmg")))};
    test::await(updater->install(release, *app->model, false));
    ASSERT_TRUE(updater->handingOver()) << updater->note().toStdString();
    EXPECT_EQ(runningVersion(), "2.0.0");

    EXPECT_FALSE(updater->finishHandOver([] { return false; }, std::chrono::seconds(60)));
    EXPECT_EQ(runningVersion(), "1.0.0");
    updater = std::make_shared<MacUpdate>(services);
    EXPECT_EQ(updater->note(),
              "Обновление сорвалось. Новая версия не запустилась, возвращена прежняя.");
    updater->sweepLeftovers();
    EXPECT_TRUE(workFolders().isEmpty());
}

}  // namespace
