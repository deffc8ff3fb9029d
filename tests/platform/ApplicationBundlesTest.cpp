/*
 * Exercises LinuxApplicationBundles on real folders, each test in a temporary directory of its
 * own. Two tables cover the lookups: which folder counts as the running bundle, and what identity
 * Contents/Info.json gives. The remaining tests change or start something: they swap two folders
 * and launch a small marker program from a bundle. A lookup that finds nothing gives an empty
 * optional, while a failed swap or launch is expected to throw PlatformError.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "platform/UpdateFixture.h"
#include "platform/base/SystemErrorText.h"
#include "platform/linux/update/LinuxApplicationBundles.h"
#include "support/Await.h"

// The bundles on disk: what one says about itself, the exchange of two, and a new instance.

using namespace update_test;

namespace {

// An empty expected means no identity at all, which differs from an identity whose shortVersion is
// empty.
struct InfoCase {
    const char* name;
    std::optional<QByteArray> info;  // nothing: no Info.json
    std::optional<BundleIdentity> expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const InfoCase& info, std::ostream* out) {
    *out << info.name;
}

class BundleInfo : public ::testing::TestWithParam<InfoCase> {};

// A file that cannot be opened reads as empty, so a comparison with real content fails instead of
// stopping the test.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Where the running program may sit. Only a bundle of this application is one: anything else
// would make the updater exchange and then remove a folder of the user's.
struct RunningCase {
    const char* name;
    const char* program;             // the program's path in the work folder
    std::optional<QByteArray> info;  // Contents/Info.json of the folder two above, if any
    const char* started;             // the path the program is started by ("" the same)
    bool bundle;                     // whether the folder two above is the running bundle
};

void PrintTo(const RunningCase& given, std::ostream* out) {
    *out << given.name;
}

class RunningBundle : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningBundle, IsABundleOfThisApplicationOrNothing) {
    const RunningCase& given = GetParam();
    QTemporaryDir work;
    const QString program = work.filePath(given.program);
    // Goes up two levels from the program's folder. For Apps/Vornic
    // Dededada.app/Contents/MacOS/vornic-dededada this is the .app folder, but for
    // Apps/vornic/bin/vornic-dededada it is Apps itself, the folder that holds the user's
    // document.
    const QString top = QDir::cleanPath(QFileInfo(program).path() + "/../..");
    writeFile(program, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (given.info) {
        writeFile(top + "/Contents/Info.json", *given.info);
    }
    writeFile(work.filePath("Apps/thesis.docx"), "the user's own");
    QString started = program;
    if (*given.started != '\0') {
        started = work.filePath(given.started);
        // The link's folder has to exist before the link can be made in it.
        QDir().mkpath(QFileInfo(started).path());
        ASSERT_TRUE(QFile::link(program, started));
    }

    const std::optional<QString> running = LinuxApplicationBundles(identifier, started).running();
    if (given.bundle) {
        // The expected path has its symbolic links resolved, so the case also holds where the
        // temporary folder is itself reached through a link.
        EXPECT_EQ(running, QFileInfo(top).canonicalFilePath());
    } else {
        // The message is evaluated only when the comparison fails, which is when running holds a
        // value, so the dereference is valid.
        EXPECT_EQ(running, std::nullopt) << running->toStdString();
    }
}

// The first two rows are the ones that count as bundles; the second is started through bin/vornic,
// a link outside the bundle, and must still lead back to it. The system package's row has the full
// bundle layout, but its Info.json sets VornicPackageManaged, and it must give nothing.
INSTANTIATE_TEST_SUITE_P(
    Places, RunningBundle,
    ::testing::Values(
        RunningCase{"InItsBundle", "Apps/Vornic Dededada.app/Contents/MacOS/vornic-dededada",
                    update_test::info("1.0.0"), "", true},
        RunningCase{"StartedThroughALink",
                    "Apps/Vornic Dededada.app/Contents/MacOS/vornic-dededada",
                    update_test::info("1.0.0"), "bin/vornic", true},
        RunningCase{"InABinFolderOfTheUser", "Apps/vornic/bin/vornic-dededada",
                    update_test::info("1.0.0"), "", false},
        RunningCase{"InAFolderNamedLikeABundleWithoutContents",
                    "Apps/Vornic Dededada.app/MacOS/x/vornic-dededada", update_test::info("1.0.0"),
                    "", false},
        RunningCase{"BundleOfAnotherApplication", "Apps/Other.app/Contents/MacOS/vornic-dededada",
                    QByteArray(R"({"CFBundleIdentifier": "a.b", "CFBundleExecutable":
                        "vornic-dededada"})"),
                    "", false},
        RunningCase{"BundleNamingAnotherProgram", "Apps/Vornic Dededada.app/Contents/MacOS/helper",
                    update_test::info("1.0.0"), "", false},
        RunningCase{"InstalledByASystemPackage",
                    "usr/lib/vornic-dededada/Vornic Dededada.app/Contents/MacOS/vornic-dededada",
                    QByteArray(R"({"CFBundleIdentifier": "report.vornic.recorder.mac.beta",
                        "CFBundleShortVersionString": "1.0.0",
                        "CFBundleExecutable": "vornic-dededada", "VornicPackageManaged": true})"),
                    "usr/bin/vornic-dededada", false},
        RunningCase{"BundleWithoutInformation",
                    "Apps/Vornic Dededada.app/Contents/MacOS/vornic-dededada", std::nullopt, "",
                    false}),
    [](const ::testing::TestParamInfo<RunningCase>& given) {
        // This becomes part of the test's name, so each case name must be unique and made of
        // letters and digits only.
        return std::string(given.param.name);
    });

TEST_P(BundleInfo, IdentityIsReadFromIt) {
    QTemporaryDir work;
    const QString bundle = work.filePath("Some.app");
    // Contents is made in every case, so in the Missing case the file alone is absent.
    QDir().mkpath(bundle + "/Contents");
    if (GetParam().info) {
        writeFile(bundle + "/Contents/Info.json", *GetParam().info);
    }
    const std::optional<BundleIdentity> identity =
        LinuxApplicationBundles(update_test::identifier).identity(bundle);
    // Ends the test on a mismatch. Past this point expected holds a value whenever identity does,
    // so the dereferences below are valid.
    ASSERT_EQ(identity.has_value(), GetParam().expected.has_value());
    if (identity) {
        EXPECT_EQ(identity->identifier, GetParam().expected->identifier);
        EXPECT_EQ(identity->shortVersion, GetParam().expected->shortVersion);
    }
}

// A version that is a number, such as 2, is treated like a missing one: the identifier is still
// read and shortVersion stays empty. Text that is not JSON, or JSON whose top level is an array,
// gives no identity.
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
    // Exists on the staged side only, to tell a swap of whole folders from a change of Info.json
    // alone.
    writeFile(staged + "/Contents/new.txt", "new");

    LinuxApplicationBundles bundles(identifier);
    bundles.exchange(staged, running);
    EXPECT_EQ(contentOf(running + "/Contents/Info.json"), info("1.1.0"));
    EXPECT_EQ(contentOf(running + "/Contents/new.txt"), "new");
    EXPECT_EQ(contentOf(staged + "/Contents/Info.json"), info("1.0.0"));
    // Copying the staged bundle over the running one would have left new.txt here as well.
    EXPECT_FALSE(QFileInfo::exists(staged + "/Contents/new.txt"));
}

TEST(ApplicationBundles, FailedExchangeTellsTheSystemsError) {
    QTemporaryDir work;
    QDir().mkpath(work.filePath("present"));
    try {
        LinuxApplicationBundles(update_test::identifier)
            .exchange(work.filePath("present"), work.filePath("missing"));
        // Reached only if exchange() returns without throwing.
        FAIL() << "a missing folder was exchanged";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.description(), systemErrorText(ENOENT));
        // strerrordesc_np() gives the C library's untranslated text, so the start of the detail
        // does not depend on the user's language.
        EXPECT_TRUE(error.detail().startsWith(QString::fromLocal8Bit(::strerrordesc_np(ENOENT))))
            << error.detail().toStdString();
    }
    // The folder that did exist must survive the failed swap.
    EXPECT_TRUE(QFileInfo(work.filePath("present")).isDir());
}

TEST(ApplicationBundles, NewInstanceStartsAndIsToldItFollowsAnUpdate) {
    QTemporaryDir work;
    const QString bundle = work.filePath("Vornic Dededada.app");
    writeFile(bundle + "/Contents/Info.json", info("1.0.0"));
    QDir().mkpath(bundle + "/Contents/MacOS");
    // The marker program takes the name of the bundle's executable. QFile::copy() carries the
    // permissions over, so the copy can be started.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORNIC_LAUNCH_MARKER),
                            bundle + "/Contents/MacOS/vornic-dededada"));

    LinuxApplicationBundles bundles(update_test::identifier);
    const qint64 process = test::await(bundles.launchNewInstance(bundle));
    EXPECT_GT(process, 0);
    const QString marker = bundle + "/launched";
    // One limit serves both loops below, so together they wait about 20 seconds at most. When it
    // expires, the expectation after the loop fails.
    const QDeadlineTimer limit(20000);
    while (!QFileInfo::exists(marker) && !limit.hasExpired()) {
        QTest::qWait(20);
    }
    // The marker holds the argument the new process was given, followed by a newline, which shows
    // that the argument arrived.
    EXPECT_EQ(contentOf(marker), LinuxApplicationBundles::afterUpdateArgument().toUtf8() + "\n");
    // The marker program ends once it has written: the process is seen to end.
    while (bundles.stillRuns(process) && !limit.hasExpired()) {
        QTest::qWait(20);
    }
    EXPECT_FALSE(bundles.stillRuns(process));
    EXPECT_FALSE(bundles.stillRuns(0));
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
    // Four ways to fail: no Info.json, no executable, an executable that is only plain text, and
    // no bundle at all. Each must come out of the await as an exception, not as a process id.
    for (const QString& bundle : {noInfo, noExecutable, notExecutable, work.filePath("None.app")}) {
        EXPECT_THROW(
            test::await(LinuxApplicationBundles(update_test::identifier).launchNewInstance(bundle)),
            PlatformError)
            << bundle.toStdString();
    }
}
