/*
 * Checks that a sign-in session can be saved, restored and forgotten, first with the secret store
 * alone, then through SessionVault, then through a helper program run as a child process. A vault
 * case builds a VaultFixture, takes a vault from it and reads the outcome back from the store, the
 * cookie jar, the settings or the helper. The helper's record outlives the process that wrote it,
 * so cases that use it must leave none behind for the next one. The ClosedKeyring cases need a
 * locked or missing keyring and cannot pass in the same run as cases that write to an open one.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QNetworkCookie>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "platform/base/PlatformError.h"
#include "platform/linux/secrets/KeychainSecretStore.h"
#include "service/API.h"
#include "service/CookieJar.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "support/Await.h"

// These tests run inside tests/env/with-keyring.sh: a private, unlocked Secret Service.

namespace {

// Serves both as the service address and as the account name of the stored record. It carries a
// port while the cookies carry the bare host, so a mix-up of the two forms shows in the tests.
const QString otherBase = QStringLiteral("https://records.example.test:8443");
// With this bundle and API::origin() the vault goes through the helper; the same identifier
// without its last part does not.
const QString helperEdition = QStringLiteral("report.vornic.recorder.mac.beta");

// The domain is the host of otherBase. No expiry date is set, which makes this a session cookie in
// Qt's terms.
QNetworkCookie cookie(const char* name, const char* value, const char* path = "/") {
    QNetworkCookie made(name, value);
    made.setDomain(QStringLiteral("records.example.test"));
    made.setPath(path);
    made.setSecure(true);
    return made;
}

// A missing record becomes visible text, so it cannot compare equal to an empty one and a failed
// check prints something readable.
QString recordOf(const std::optional<QByteArray>& stored) {
    return stored ? QString::fromUtf8(*stored) : QStringLiteral("<none>");
}

// Owns what a vault is built from. The vault receives the settings as a raw pointer, so the
// fixture has to outlive it; the tests get this by declaring the fixture first.
struct VaultFixture {
    TempSettings settings;
    std::shared_ptr<SecretStore> store = std::make_shared<KeychainSecretStore>();
    CookieJar cookies;

    // The keyring lives as long as the test program: leave it as it was found.
    // (A closed keyring has nothing to leave.)
    ~VaultFixture() {
        // An exception leaving a destructor would end the whole program, so the closed-keyring
        // error stops here. The removal uses its own KeychainSecretStore because a test may have
        // put a memory store in the fixture. It covers only otherBase under SessionVault::service;
        // a test that writes elsewhere cleans up for itself.
        try {
            test::await(KeychainSecretStore().remove(SessionVault::service, otherBase));
        } catch (const PlatformError&) {
        }
    }

    // Passes on the store held at the moment of the call, so a test that wants another one
    // replaces fixture.store first. The default bundle keeps the vault off the helper.
    SessionVault vault(const QString& bundle = QStringLiteral("report.vornic.recorder.other")) {
        return SessionVault({store, settings.settings.get(), bundle, VORNIC_TEST_HELPER});
    }
};

}  // namespace

// Two writes to account "a" leave "second", and removing "a" leaves "b" alone, so both the service
// and the account have to select the item.
TEST(KeychainSecretStore, KeepsOneSecretPerServiceAndAccount) {
    KeychainSecretStore store;
    const QString service = QStringLiteral("vornic.test.store");
    EXPECT_EQ(test::await(store.read(service, "a")), std::nullopt);
    test::await(store.write(service, "a", "first"));
    test::await(store.write(service, "a", "second"));
    test::await(store.write(service, "b", "other"));
    EXPECT_EQ(test::await(store.read(service, "a")), QByteArray("second"));
    test::await(store.remove(service, "a"));
    EXPECT_EQ(test::await(store.read(service, "a")), std::nullopt);
    EXPECT_EQ(test::await(store.read(service, "b")), QByteArray("other"));
    test::await(store.remove(service, "a"));  // removing nothing is not an error
}

TEST(SessionVault, SavingTwiceKeepsTheSecondRecordUnderTheOrigin) {
    VaultFixture fixture;
    SessionVault vault = fixture.vault();
    fixture.cookies.insertCookie(cookie("SESSION", "first"));
    test::await(vault.saveSession(otherBase, fixture.cookies));
    fixture.cookies.insertCookie(cookie("SESSION", "second"));
    test::await(vault.saveSession(otherBase, fixture.cookies));

    const auto stored = test::await(fixture.store->read(SessionVault::service, otherBase));
    EXPECT_EQ(recordOf(stored), R"(["SESSION","second","/"])");

    // A read through the store gives back one value and would hide a duplicate item. The
    // command-line tool lists each match, so two saves that made two items would count as 2 here.
    // The search is by service alone, so a record left under another account would be counted too.
    QProcess search;
    search.start("secret-tool", {"search", "--all", "server", SessionVault::service});
    ASSERT_TRUE(search.waitForFinished(10000));
    // Both streams are searched, so the count does not depend on which one the tool prints a line
    // to.
    const QByteArray listing = search.readAllStandardOutput() + search.readAllStandardError();
    EXPECT_EQ(listing.count("secret = "), 1) << listing.toStdString();
}

// An empty record means that the save is expected to fail. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores.
struct ChoiceCase {
    const char* name;
    std::vector<QNetworkCookie> cookies;
    QString record;
};

class SessionCookieChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Cookies go into the jar in the order listed, and that order is part of the case. The memory
// store goes in before vault() so that the vault writes there and not to the keyring.
TEST_P(SessionCookieChoice, TakesTheFirstNonEmptySessionCookie) {
    VaultFixture fixture;
    fixture.store = std::make_shared<MemorySecretStore>();
    SessionVault vault = fixture.vault();
    for (const QNetworkCookie& each : GetParam().cookies) {
        fixture.cookies.insertCookie(each);
    }
    if (GetParam().record.isEmpty()) {
        try {
            test::await(vault.saveSession(otherBase, fixture.cookies));
            FAIL() << "expected a failure";
        } catch (const RecorderError& error) {
            EXPECT_EQ(error.message(), "Сервис не выдал сессию для сохранения.");
        }
        return;
    }
    test::await(vault.saveSession(otherBase, fixture.cookies));
    EXPECT_EQ(recordOf(test::await(fixture.store->read(SessionVault::service, otherBase))),
              GetParam().record);
}

// In emptySessionSkipped, SESSION comes first but has no value, so JSESSIONID with "j1" is taken.
// In firstQualifyingWins both cookies qualify and the one inserted first is expected. XSRF-TOKEN
// has a value but is no session cookie, so that case fails just as an empty jar does.
INSTANTIATE_TEST_SUITE_P(
    Cookies, SessionCookieChoice,
    ::testing::Values(ChoiceCase{"emptySessionSkipped",
                                 {cookie("SESSION", ""), cookie("JSESSIONID", "j1")},
                                 R"(["JSESSIONID","j1","/"])"},
                      ChoiceCase{"firstQualifyingWins",
                                 {cookie("PRAVIX_SESSION", "p1"), cookie("SESSION", "s1")},
                                 R"(["PRAVIX_SESSION","p1","/"])"},
                      ChoiceCase{"onlyForeignCookies", {cookie("XSRF-TOKEN", "t")}, ""},
                      ChoiceCase{"nothingAtAll", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The record is written by hand, so this checks restoring apart from saving. Its three parts are
// name, value and path; it has no domain, which must come from the origin's host without the port
// 8443.
TEST(SessionVault, RestoredCookieBelongsToTheOriginHostWithTheStoredPath) {
    VaultFixture fixture;
    SessionVault vault = fixture.vault();
    test::await(
        fixture.store->write(SessionVault::service, otherBase, R"(["SESSION","abc","/api"])"));
    EXPECT_TRUE(test::await(vault.restoreSession(otherBase, fixture.cookies)));
    const QList<QNetworkCookie> all = fixture.cookies.all();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].name(), "SESSION");
    EXPECT_EQ(all[0].value(), "abc");
    EXPECT_EQ(all[0].domain(), "records.example.test");
    EXPECT_EQ(all[0].path(), "/api");
    EXPECT_TRUE(all[0].isSecure());
    EXPECT_TRUE(all[0].isSessionCookie());
    // Checks that the jar would really send the cookie: /api/auth/me lies under the path /api, and
    // https satisfies the secure flag.
    EXPECT_EQ(fixture.cookies.cookiesForUrl(QUrl(otherBase + "/api/auth/me")).size(), 1);
}

TEST(SessionVault, NothingStoredRestoresNothing) {
    VaultFixture fixture;
    // Having no record is an ordinary result, false, and not an exception. The temporary vault
    // lives until the end of the full expression, so it is there for the whole await.
    EXPECT_FALSE(test::await(fixture.vault().restoreSession(otherBase, fixture.cookies)));
    EXPECT_TRUE(fixture.cookies.all().isEmpty());
}

class UnreadableRecord : public ::testing::TestWithParam<const char*> {};

// A record that exists but cannot be understood must be reported, not treated as if nothing were
// stored, and must put no cookie in the jar. The status stays empty because the failure comes from
// the record and not from an HTTP reply.
TEST_P(UnreadableRecord, FailsWithTheRestoreMessage) {
    VaultFixture fixture;
    fixture.store = std::make_shared<MemorySecretStore>();
    test::await(fixture.store->write(SessionVault::service, otherBase, GetParam()));
    try {
        test::await(fixture.vault().restoreSession(otherBase, fixture.cookies));
        FAIL() << "expected a failure";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.message(), "Не удалось восстановить вход из Связки ключей.");
        EXPECT_FALSE(error.status());
    }
    EXPECT_TRUE(fixture.cookies.all().isEmpty());
}

// Only an array of exactly three strings is a record. The cases miss that by one element too few,
// one too many, an object in place of the array, text that is not JSON, and a number where the
// value should be.
INSTANTIATE_TEST_SUITE_P(Records, UnreadableRecord,
                         ::testing::Values(R"(["SESSION","abc"])",
                                           R"(["SESSION","abc","/","extra"])",
                                           R"({"name":"SESSION"})", "not json",
                                           R"(["SESSION",1,"/"])"));

TEST(SessionVault, LockedStoreReportsTheSessionAsUnavailable) {
    VaultFixture fixture;
    auto memory = std::make_shared<MemorySecretStore>();
    // The flag belongs to MemorySecretStore, so it is set through the concrete pointer before the
    // store goes into the fixture.
    memory->locked = true;
    fixture.store = memory;
    try {
        test::await(fixture.vault().restoreSession(otherBase, fixture.cookies));
        FAIL() << "expected a failure";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.message(), "Сессия недоступна.");
    }
}

TEST(SessionVault, ForgetClearsEveryCookieAndTheStoredRecord) {
    VaultFixture fixture;
    SessionVault vault = fixture.vault();
    fixture.cookies.insertCookie(cookie("SESSION", "abc"));
    fixture.cookies.insertCookie(cookie("XSRF-TOKEN", "t"));
    test::await(vault.saveSession(otherBase, fixture.cookies));

    // Nothing is awaited here: the jar must be empty on return, while the record is removed later.
    // The wait below keeps the event loop running so that the removal can proceed, and polls the
    // store for up to five seconds.
    vault.forgetSession(otherBase, fixture.cookies);
    EXPECT_TRUE(fixture.cookies.all().isEmpty());
    // The stored record goes in the background; the cookies went at once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !test::await(fixture.store->read(SessionVault::service, otherBase)); }, 5000));
}

// Both conditions have to hold: the right bundle with another origin fails, and so does the
// default origin with another bundle.
TEST(SessionVault, UsesTheHelperOnlyForTheTestEditionAtTheDefaultOrigin) {
    VaultFixture fixture;
    EXPECT_TRUE(fixture.vault(helperEdition).usesSessionHelper(API::origin()));
    EXPECT_FALSE(fixture.vault(helperEdition).usesSessionHelper(otherBase));
    EXPECT_FALSE(fixture.vault("report.vornic.recorder.mac").usesSessionHelper(API::origin()));
}

namespace {

// The tests expect exit code 0 for success, 2 when there is no record to read or forget, and 1
// when the keyring or a standard stream fails. The output is the helper's standard output, byte
// for byte.
struct HelperRun {
    int exitCode;
    QByteArray output;
};

// Runs one command in a fresh process and waits for it to end, for at most 20 seconds. The
// redirect is applied before start() because QProcess sets up its file redirections when the
// process is started.
HelperRun runHelper(const QString& command, const QByteArray& input = {},
                    const std::function<void(QProcess&)>& redirect = {}) {
    QProcess helper;
    if (redirect) {
        redirect(helper);
    }
    helper.start(VORNIC_TEST_HELPER, {command});
    helper.write(input);
    // Gives the helper its end of input; without it, a command that reads to the end would keep
    // waiting.
    helper.closeWriteChannel();
    helper.waitForFinished(20000);
    return {helper.exitCode(), helper.readAllStandardOutput()};
}

}  // namespace

// The first read expects 2, so this case relies on earlier ones having cleared the helper. The
// second save replaces the first, since read then gives "two". Forgetting twice gives 0 and then
// 2, unlike the store's remove, which accepts a missing item.
TEST(SessionHelper, KeepsOneRecordBehindItsCommands) {
    EXPECT_EQ(runHelper("read").exitCode, 2);
    EXPECT_EQ(runHelper("save", R"(["SESSION","one","/"])").exitCode, 0);
    EXPECT_EQ(runHelper("save", R"(["SESSION","two","/"])").exitCode, 0);
    const HelperRun read = runHelper("read");
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.output, R"(["SESSION","two","/"])");
    EXPECT_EQ(runHelper("forget").exitCode, 0);
    EXPECT_EQ(runHelper("read").exitCode, 2);
    EXPECT_EQ(runHelper("forget").exitCode, 2);
    EXPECT_NE(runHelper("unknown").exitCode, 0);
}

TEST(SessionHelper, MigratesTheOlderItemOnce) {
    VaultFixture fixture;
    test::await(fixture.store->write(SessionVault::olderService, API::origin(),
                                     R"(["SESSION","older","/"])"));
    // With the helper empty, the record it holds after the restore can only have come from the
    // older item.
    runHelper("forget");
    SessionVault vault = fixture.vault(helperEdition);

    EXPECT_TRUE(test::await(vault.restoreSession(API::origin(), fixture.cookies)));
    // value(0) gives a default cookie when the list is empty, so a failed restore shows as a
    // mismatch and not as an access out of range.
    EXPECT_EQ(fixture.cookies.all().value(0).value(), "older");
    EXPECT_TRUE(fixture.settings.settings->boolean("attemptedSessionHelperMigration"));
    EXPECT_EQ(runHelper("read").output, R"(["SESSION","older","/"])");
    EXPECT_TRUE(test::await(fixture.store->read(SessionVault::olderService, API::origin())))
        << "the older item is left in place";

    // The next start reads the helper's copy.
    CookieJar nextRun;
    // With the older item gone, the helper is the only source left for the second restore. This
    // also cleans the keyring, as the fixture's destructor does not cover olderService.
    test::await(fixture.store->remove(SessionVault::olderService, API::origin()));
    EXPECT_TRUE(test::await(vault.restoreSession(API::origin(), nextRun)));
    EXPECT_EQ(nextRun.all().value(0).value(), "older");
    runHelper("forget");
}

TEST(SessionHelper, WithNothingAnywhereTheOlderItemIsLookedForOnlyOnce) {
    VaultFixture fixture;
    auto memory = std::make_shared<MemorySecretStore>();
    fixture.store = memory;
    runHelper("forget");
    SessionVault vault = fixture.vault(helperEdition);

    EXPECT_FALSE(test::await(vault.restoreSession(API::origin(), fixture.cookies)));
    EXPECT_TRUE(fixture.settings.settings->boolean("attemptedSessionHelperMigration"));
    EXPECT_FALSE(test::await(vault.restoreSession(API::origin(), fixture.cookies)));
    // Two restores but one read: the first sets the flag even though it found nothing, and the
    // second sees the flag and leaves the store alone. The exact list also shows that
    // SessionVault::service is not looked up in this mode.
    EXPECT_EQ(memory->reads, QStringList{SessionVault::olderService});
}

TEST(SessionHelper, SaveAndForgetGoThroughTheHelper) {
    VaultFixture fixture;
    runHelper("forget");
    SessionVault vault = fixture.vault(helperEdition);
    // Built by hand because cookie() fixes the domain to the host of otherBase, and this session
    // belongs to API::origin().
    QNetworkCookie local("SESSION", "through-helper");
    local.setDomain(QUrl(API::origin()).host());
    local.setPath("/");
    fixture.cookies.insertCookie(local);
    test::await(vault.saveSession(API::origin(), fixture.cookies));
    EXPECT_EQ(runHelper("read").output, R"(["SESSION","through-helper","/"])");

    vault.forgetSession(API::origin(), fixture.cookies);
    // Removal runs in the background, so the helper is asked again until it answers 2, that is, no
    // record.
    EXPECT_TRUE(QTest::qWaitFor([] { return runHelper("read").exitCode == 2; }, 5000));
    // The flag is set though no restore has run. A later restore will therefore not look for an
    // older item and bring back a session the user has ended.
    EXPECT_TRUE(fixture.settings.settings->boolean("attemptedSessionHelperMigration"));
}

// The redirect may be left empty, in which case runHelper keeps the ordinary pipes.
struct StreamFailureCase {
    const char* name;
    const char* command;
    QByteArray input;
    std::function<void(QProcess&)> redirect;
};

class HelperStreamFailure : public ::testing::TestWithParam<StreamFailureCase> {};

// A record that cannot pass through the helper's standard input or output is a failure, not an
// empty record: the stored one stays as it was.
TEST_P(HelperStreamFailure, ExitsWithAFailureAndKeepsTheStoredRecord) {
    // A record has to exist first: without one, read would exit with 2 before it had any output to
    // lose.
    ASSERT_EQ(runHelper("save", R"(["SESSION","kept","/"])").exitCode, 0);
    EXPECT_EQ(runHelper(GetParam().command, GetParam().input, GetParam().redirect).exitCode, 1);
    const HelperRun read = runHelper("read");
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.output, R"(["SESSION","kept","/"])");
    runHelper("forget");
}

// The directory "/" can be opened as input on Linux, but reading from it fails. In saveOfNothing
// the input is readable and ends after zero bytes, which must also count as a failure, or the kept
// record would be replaced by an empty one.
INSTANTIATE_TEST_SUITE_P(
    Streams, HelperStreamFailure,
    ::testing::Values(StreamFailureCase{"readIntoAFullDevice",
                                        "read",
                                        {},
                                        [](QProcess& helper) {
                                            // Writes to this device fail as if the disk were full.
                                            // A short record may sit in a buffer at first, so the
                                            // error may only appear when the output is flushed.
                                            helper.setStandardOutputFile("/dev/full");
                                        }},
                      StreamFailureCase{"saveFromUnreadableInput",
                                        "save",
                                        {},
                                        [](QProcess& helper) { helper.setStandardInputFile("/"); }},
                      StreamFailureCase{"saveOfNothing", "save", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Run with the keyring locked and with none at all (VORNIC_KEYRING in tests/CMakeLists.txt): the
// Secret Service then answers lookups as if nothing were stored.
TEST(ClosedKeyring, HelperSaysItCannotOpenTheStoreInsteadOfFindingNothing) {
    EXPECT_THROW(test::await(KeychainSecretStore().write("vornic.test.store", "a", "x")),
                 PlatformError)
        << "this test needs a locked or missing keyring";
    // The code must be 1 and not 2, as 2 would tell the caller that there is no session.
    EXPECT_EQ(runHelper("read").exitCode, 1);
    EXPECT_EQ(runHelper("save", R"(["SESSION","one","/"])").exitCode, 1);
    EXPECT_EQ(runHelper("forget").exitCode, 1);
}

TEST(ClosedKeyring, TheStoreSaysItCannotLookInsteadOfFindingNothing) {
    try {
        test::await(KeychainSecretStore().read("vornic.test.store", "absent"));
        // ADD_FAILURE lets the test go on to the vault check below, where FAIL would return at
        // once.
        ADD_FAILURE() << "reading a closed keyring found nothing instead of failing";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.description(), "Связка ключей входа закрыта.");
    }
    // Without the helper, the vault tells the user rather than signing them out quietly.
    VaultFixture fixture;
    try {
        test::await(fixture.vault().restoreSession(otherBase, fixture.cookies));
        ADD_FAILURE() << "restoring from a closed keyring did not fail";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.message(), "Сессия недоступна.");
    }
}

TEST(ClosedKeyring, VaultReportsItAndLeavesTheMigrationForLater) {
    VaultFixture fixture;
    // Keeps the real keyring out of the vault's own store, so the closed one is met only by the
    // helper.
    fixture.store = std::make_shared<MemorySecretStore>();
    SessionVault vault = fixture.vault(helperEdition);
    const QString closed = QStringLiteral(
        "Не удалось открыть Связку ключей входа. Проверьте, что она разблокирована.");
    try {
        test::await(vault.restoreSession(API::origin(), fixture.cookies));
        ADD_FAILURE() << "restoring from a closed keyring did not fail";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.message(), closed);
    }
    // A failed attempt must not use up the single migration: with the flag set, the older item
    // would not be looked for once the keyring is open again.
    EXPECT_FALSE(fixture.settings.settings->boolean("attemptedSessionHelperMigration"));

    QNetworkCookie local("SESSION", "unsaved");
    local.setDomain(QUrl(API::origin()).host());
    local.setPath("/");
    fixture.cookies.insertCookie(local);
    try {
        test::await(vault.saveSession(API::origin(), fixture.cookies));
        ADD_FAILURE() << "saving into a closed keyring did not fail";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.message(), closed);
    }
    EXPECT_EQ(fixture.cookies.all().size(), 1) << "a failed save leaves the cookies alone";
}
