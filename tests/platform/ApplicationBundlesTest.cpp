#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "platform/SystemErrorText.h"
#include "platform/UpdateFixture.h"
#include "platform/linux/LinuxApplicationBundles.h"
#include "support/Await.h"

// The bundles on disk: what one says about itself, the exchange of two, and a new instance.

using namespace update_test;

namespace {

struct InfoCase {
    const char* name;
    std::optional<QByteArray> info;  // nothing: no Info.json
    std::optional<BundleIdentity> expected;
};

void PrintTo(const InfoCase& info, std::ostream* out) {
    *out << info.name;
}

class BundleInfo : public ::testing::TestWithParam<InfoCase> {};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(ApplicationBundles, RunningBundleHoldsTheExecutable) {
    EXPECT_EQ(LinuxApplicationBundles("/opt/x/Vornic Dededada.app/Contents/MacOS").running(),
              "/opt/x/Vornic Dededada.app");
}

TEST_P(BundleInfo, IdentityIsReadFromIt) {
    QTemporaryDir work;
    const QString bundle = work.filePath("Some.app");
    QDir().mkpath(bundle + "/Contents");
    if (GetParam().info) {
        writeFile(bundle + "/Contents/Info.json", *GetParam().info);
    }
    const std::optional<BundleIdentity> identity = LinuxApplicationBundles().identity(bundle);
    ASSERT_EQ(identity.has_value(), GetParam().expected.has_value());
    if (identity) {
        EXPECT_EQ(identity->identifier, GetParam().expected->identifier);
        EXPECT_EQ(identity->shortVersion, GetParam().expected->shortVersion);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Infos, BundleInfo,
    ::testing::Values(
        InfoCase{"Good", update_test::info("2.0.1"),
                 BundleIdentity{identifier, QStringLiteral("2.0.1")}},
        InfoCase{"VersionNotText",
                 QByteArray(R"({"CFBundleIdentifier": "a.b", "CFBundleShortVersionString": 2})"),
                 BundleIdentity{QStringLiteral("a.b"), std::nullopt}},
        InfoCase{"NoVersion", QByteArray(R"({"CFBundleIdentifier": "a.b"})"),
                 BundleIdentity{QStringLiteral("a.b"), std::nullopt}},
        InfoCase{"Missing", std::nullopt, std::nullopt},
        InfoCase{"NotJson", QByteArray("CFBundleIdentifier=a.b"), std::nullopt},
        InfoCase{"NotAnObject", QByteArray(R"(["a.b"])"), std::nullopt}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST(ApplicationBundles, ExchangeSwapsTwoFolders) {
    QTemporaryDir work;
    const QString running = work.filePath("Vornic Dededada.app");
    const QString staged = work.filePath(".vornic-update-X/Vornic Dededada.app");
    writeFile(running + "/Contents/Info.json", info("1.0.0"));
    writeFile(staged + "/Contents/Info.json", info("1.1.0"));
    writeFile(staged + "/Contents/new.txt", "new");

    LinuxApplicationBundles bundles;
    bundles.exchange(staged, running);
    EXPECT_EQ(contentOf(running + "/Contents/Info.json"), info("1.1.0"));
    EXPECT_EQ(contentOf(running + "/Contents/new.txt"), "new");
    EXPECT_EQ(contentOf(staged + "/Contents/Info.json"), info("1.0.0"));
    EXPECT_FALSE(QFileInfo::exists(staged + "/Contents/new.txt"));
}

TEST(ApplicationBundles, FailedExchangeTellsTheSystemsError) {
    QTemporaryDir work;
    QDir().mkpath(work.filePath("present"));
    try {
        LinuxApplicationBundles().exchange(work.filePath("present"), work.filePath("missing"));
        FAIL() << "a missing folder was exchanged";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.description(), systemErrorText(ENOENT));
        EXPECT_TRUE(error.detail().startsWith(QString::fromLocal8Bit(::strerrordesc_np(ENOENT))))
            << error.detail().toStdString();
    }
    EXPECT_TRUE(QFileInfo(work.filePath("present")).isDir());
}

TEST(ApplicationBundles, NewInstanceStartsAndIsToldItFollowsAnUpdate) {
    QTemporaryDir work;
    const QString bundle = work.filePath("Vornic Dededada.app");
    writeFile(bundle + "/Contents/Info.json", info("1.0.0"));
    QDir().mkpath(bundle + "/Contents/MacOS");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORNIC_LAUNCH_MARKER),
                            bundle + "/Contents/MacOS/vornic-dededada"));

    test::await(LinuxApplicationBundles().launchNewInstance(bundle));
    const QString marker = bundle + "/launched";
    const QDeadlineTimer limit(20000);
    while (!QFileInfo::exists(marker) && !limit.hasExpired()) {
        QTest::qWait(20);
    }
    EXPECT_EQ(contentOf(marker), LinuxApplicationBundles::afterUpdateArgument().toUtf8() + "\n");
}

TEST(ApplicationBundles, InstanceThatCannotStartThrows) {
    QTemporaryDir work;
    const QString noInfo = work.filePath("NoInfo.app");
    QDir().mkpath(noInfo + "/Contents/MacOS");
    const QString noExecutable = work.filePath("NoExecutable.app");
    writeFile(noExecutable + "/Contents/Info.json", info("1.0.0"));
    const QString notExecutable = work.filePath("NotExecutable.app");
    writeFile(notExecutable + "/Contents/Info.json", info("1.0.0"));
    writeFile(notExecutable + "/Contents/MacOS/vornic-dededada", "plain text");
    for (const QString& bundle : {noInfo, noExecutable, notExecutable, work.filePath("None.app")}) {
        EXPECT_THROW(test::await(LinuxApplicationBundles().launchNewInstance(bundle)),
                     PlatformError)
            << bundle.toStdString();
    }
}
