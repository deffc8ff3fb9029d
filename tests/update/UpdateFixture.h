#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <memory>

#include "support/QtPrinters.h"

#include "core/Phase.h"
#include "fakes/FakeUpdatePlatform.h"
#include "platform/base/SettingsKeys.h"
#include "service/Bundle.h"
#include "service/HttpSession.h"
#include "support/Await.h"
#include "support/ModelFixture.h"
#include "update/MacUpdate.h"

// An updater with fake platform pieces, real HTTP against the local service for the feed and
// the installer image, and a real application folder holding the "running" application.
class UpdateFixture : public ::testing::Test {
public:
    void SetUp() override {
        app = std::make_unique<ModelFixture>();
        running = applications.filePath(MacUpdate::applicationName);
        ASSERT_TRUE(QDir().mkdir(running));
        writeFile(running + QStringLiteral("/version"), "old");
        bundles = std::make_shared<FakeApplicationBundles>(running);
        bundles->bundleIdentity = {Bundle::identifier(), QStringLiteral("1.3.0")};
        setAutomatic(true);
        makeUpdater(QStringLiteral("1.2.9"));
    }

    void makeUpdater(const QString& installed, std::optional<QString> origin = std::nullopt) {
        MacUpdate::Services services;
        services.platform = {image, signature, bundles};
        services.alerts = app->alerts;
        services.settings = app->settings.settings.get();
        services.http = &http;
        services.limits = limits;
        services.origin = origin.value_or(app->service.origin);
        services.downloadOrigin = app->service.origin;
        services.version = installed;
        updater = std::make_unique<MacUpdate>(services);
        QObject::connect(updater.get(), &MacUpdate::noteChanged, updater.get(),
                         [this] { notes << updater->note(); });
    }

    void setAutomatic(bool on) { app->settings.settings->set(SettingsKeys::autoUpdate, on); }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Publishes a release whose installer image the service serves (unless `served` is false);
    // `digest` replaces the image's own in the feed. Returns the release as the feed has it.
    MacRelease publish(const QString& current, const QString& minimum,
                       const std::optional<QString>& digest = std::nullopt, bool served = true) {
        // Zeros first: the random words leave the last bytes of an odd length as they were.
        QByteArray bytes(300 * 1024 + 17, 0);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              bytes.size() / 4);
        const QString path = images.filePath(current + QStringLiteral(".dmg"));
        writeFile(path, bytes);
        QJsonObject release{{"current", current}, {"minimum", minimum}};
        if (served) {
            release.insert("installer", path);
        }
        QString ownDigest = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        if (upperCaseDigest) {
            ownDigest = ownDigest.toUpper();
        }
        release.insert("sha256", digest.value_or(ownDigest));
        app->service.admin("POST", "/__admin/release", release);
        return {current, minimum, digest.value_or(ownDigest)};
    }

    qsizetype feedRequests() {
        return app->service.requestsTo("GET", "/api/recorder/macos").size();
    }
    qsizetype downloads(const QString& current) {
        return app->service.requestsTo("GET", "/downloads/VornicRecorder-" + current + "-macos.dmg")
            .size();
    }
    // The work folders in the application folder.
    QStringList workFolders() const {
        return QDir(applications.path())
            .entryList({QStringLiteral(".vornic-update-*")}, QDir::Dirs | QDir::Hidden);
    }
    // The downloads left in the temporary folder.
    static QStringList imagesInTemporaryFolder() {
        return QDir::temp().entryList({QStringLiteral("vornic-update-*.dmg")},
                                      QDir::Files | QDir::Hidden);
    }
    static QByteArray contentOf(const QString& bundle) {
        QFile file(bundle + QStringLiteral("/version"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    void check(bool manual) { test::await(updater->check(*app->model, manual)); }
    void install(const MacRelease& release, bool background) {
        test::await(updater->install(release, *app->model, background));
    }

    std::unique_ptr<ModelFixture> app;
    QTemporaryDir applications;
    QTemporaryDir images;
    QString running;
    std::shared_ptr<FakeInstallerImage> image = std::make_shared<FakeInstallerImage>();
    std::shared_ptr<FakeCodeSignature> signature = std::make_shared<FakeCodeSignature>();
    std::shared_ptr<FakeApplicationBundles> bundles;
    HttpSession http{nullptr, qEnvironmentVariable("VORNIC_TEST_CA")};
    UpdateLimits limits = UpdateLimits::ofBuild();
    std::unique_ptr<MacUpdate> updater;
    QStringList notes;
    // The feed writes the image's digest in upper case.
    bool upperCaseDigest = false;
};
