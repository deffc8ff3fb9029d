// The updater with this desktop's own pieces: a release made and signed as a real one is, served
// by the local service, is found, downloaded, verified, staged and put in place by the quit
// guard; what fails on the way never replaces the application and never keeps it from quitting.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <memory>

#include "support/QtPrinters.h"

#include "core/Lifecycle.h"
#include "platform/SettingsKeys.h"
#include "platform/UpdateFixture.h"
#include "platform/linux/ArchiveInstallerImage.h"
#include "platform/linux/Ed25519Keys.h"
#include "platform/linux/Ed25519ManifestSignature.h"
#include "platform/linux/LinuxApplicationBundles.h"
#include "support/Await.h"
#include "support/ModelFixture.h"
#include "update/MacUpdate.h"

namespace {

class RealUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        LocalService::trustForPlainRequests();
        app = std::make_unique<ModelFixture>();
        running = applications.filePath(MacUpdate::applicationName);
        update_test::makeBundle(running, QStringLiteral("1.0.0"));

        MacUpdate::Services services;
        services.platform = {
            std::make_shared<ArchiveInstallerImage>(),
            std::make_shared<Ed25519ManifestSignature>(*Ed25519::pinOf(key)),
            std::make_shared<LinuxApplicationBundles>(running + "/Contents/MacOS")};
        services.alerts = app->alerts;
        services.settings = app->settings.settings.get();
        services.network = &network;
        services.origin = app->service.origin;
        services.downloadOrigin = app->service.origin;
        services.version = QStringLiteral("1.0.0");
        updater = std::make_shared<MacUpdate>(services);
    }

    // Publishes version 2.0.0, signed with `signer`, as the release tool packs it.
    void publish(const QByteArray& signer) {
        const QString next = releases.filePath(MacUpdate::applicationName);
        update_test::makeBundle(next, QStringLiteral("2.0.0"));
        update_test::writeFile(next + "/Contents/Resources/texts/new.txt", "new\n");
        Ed25519ManifestSignature::sign(next, signer);
        const QString image = releases.filePath(QStringLiteral("VornicRecorder-2.0.0-macos.dmg"));
        ArchiveInstallerImage::pack(next, image);
        app->service.admin(
            "POST", "/__admin/release",
            QJsonObject{{"current", "2.0.0"}, {"minimum", "1.0.0"}, {"installer", image}});
    }

    QString runningVersion() const {
        const auto identity = LinuxApplicationBundles().identity(running);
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
    QNetworkAccessManager network;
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
    EXPECT_TRUE(workFolders().isEmpty()) << "the old application is removed";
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
