/*
 * Checks the start at log-in at two levels. XdgAutostartEntry writes real files in a temporary
 * folder, and the two helpers read the Exec line back and undo its escaping to recover the program
 * path. LoginStartSetting runs against a fake start instead, with the stored choice and the
 * model's owner as its inputs. SettingFixture puts the stored value and any earlier entry in place
 * before it builds the setting, since building it can already change the entry.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/Dededada.h"
#include "core/LoginStartSetting.h"
#include "fakes/FakeLoginStart.h"
#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/linux/desktop/XdgAutostartEntry.h"
#include "support/ServiceClient.h"

// The start at log-in: the desktop's autostart entry on real files, and the setting that keeps
// it in step with the user's choice and sign-in.

namespace {

// The Exec line of an entry as the desktop reads it: the value of the key, unescaped.
QString execValue(const QString& path) {
    // A file that can't be opened gives the same empty string as one without an Exec line, and
    // programOf turns both into an empty path that matches no program.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Exec="))) {
            // Skips the five characters of "Exec=". The backslashes are still in place here;
            // programOf undoes them.
            return line.mid(5);
        }
    }
    return {};
}

// The program the desktop would start for an Exec value: the quoted argument undone as the
// desktop entry format says (string value first, then the quoting of the argument).
QString programOf(const QString& exec) {
    // First of two passes over the backslashes: each one is dropped and the character after it
    // kept. Four in the file become two here and one in the second pass, which is how a single
    // backslash in a path is read back. Sequences such as \n would come out as a plain letter, so
    // this suits only characters that are escaped to stand for themselves.
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            value += exec[++i];
        } else {
            value += exec[i];
        }
    }
    value.replace(QStringLiteral("%%"), QStringLiteral("%"));
    // The program must be quoted; an unquoted one yields an empty result and so fails the
    // comparison in the test.
    if (!value.startsWith(u'"')) {
        return {};
    }
    QString program;
    // Starts after the opening quote. The first quote without a backslash before it ends the
    // program, so arguments such as --at-login are left out.
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            program += value[++i];
        } else if (value[i] == u'"') {
            return program;
        } else {
            program += value[i];
        }
    }
    // The closing quote was never found, so there is no whole argument to return.
    return {};
}

class AutostartPrograms : public ::testing::TestWithParam<const char*> {};

}  // namespace

// Installs go to folders with spaces and the characters the format reserves.
TEST_P(AutostartPrograms, TheEntryStartsThatProgramHidden) {
    QTemporaryDir dir;
    // The program is never created on disk, so making the entry must not depend on its existence.
    const QString program = dir.filePath(QString::fromUtf8(GetParam()));
    // Neither config nor autostart exists yet, so enable() has two levels of folder to make.
    XdgAutostartEntry entry(program, dir.filePath(QStringLiteral("config/autostart")));
    ASSERT_FALSE(entry.enabled());
    ASSERT_TRUE(entry.enable()) << "the missing folder is made";
    EXPECT_TRUE(entry.enabled());
    const QString exec = execValue(entry.filePath());
    EXPECT_EQ(programOf(exec), program) << exec.toStdString();
    EXPECT_TRUE(exec.endsWith(QStringLiteral(" --at-login"))) << exec.toStdString();
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The format check runs only where the validator is installed; elsewhere the test rests on the
    // reading above.
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {entry.filePath()});
        // Without a finished process the exit code would mean nothing, so the test stops here.
        ASSERT_TRUE(check.waitForFinished());
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, AutostartPrograms,
                         ::testing::Values("plain/vornic-dededada",
                                           "Vornic Dededada.app/Contents/MacOS/vornic-dededada",
                                           "a \"quoted\" $HOME `cmd` 100% back\\slash/vornic"));

TEST(Autostart, TurningItOffRemovesTheEntryWhole) {
    QTemporaryDir dir;
    XdgAutostartEntry entry(QStringLiteral("/opt/vornic"), dir.path());
    EXPECT_TRUE(entry.disable()) << "nothing to remove is no failure";
    ASSERT_TRUE(entry.enable());
    ASSERT_TRUE(entry.disable());
    EXPECT_FALSE(QFile::exists(entry.filePath()));
    EXPECT_FALSE(entry.enabled());
}

TEST(Autostart, AnUnwritableFolderLeavesNoEntry) {
    QTemporaryDir dir;
    const QString blocked = dir.filePath(QStringLiteral("autostart"));
    // The temporary QFile closes at the end of the statement, and the empty file stays behind to
    // block the path.
    QFile(blocked).open(QIODevice::WriteOnly);  // a file where the folder should be
    XdgAutostartEntry entry(QStringLiteral("/opt/vornic"), blocked);
    EXPECT_FALSE(entry.enable());
    EXPECT_FALSE(entry.enabled());
}

namespace {

// absent writes no key at all, which keeps "never chosen" apart from a stored false.
enum class Stored { absent, on, off };

struct LoginStartCase {
    const char* name;
    Stored stored;
    bool entryBefore;  // an install made one
    bool signsIn;
    bool entryAfter;
};

class LoginStartSettings : public ::testing::TestWithParam<LoginStartCase> {};

struct SettingFixture {
    TempSettings store;
    std::shared_ptr<FakeLoginStart> start = std::make_shared<FakeLoginStart>();
    std::unique_ptr<Dededada> model;
    std::unique_ptr<LoginStartSetting> setting;

    explicit SettingFixture(Stored stored, bool entryBefore) {
        if (stored != Stored::absent) {
            store.settings->set(SettingsKeys::startAtLogin, stored == Stored::on);
        }
        // Set straight on the fake, before the setting exists, as an entry that something else has
        // made.
        start->on = entryBefore;
        Platform platform;
        platform.secretStore = std::make_shared<MemorySecretStore>();
        model = std::make_unique<Dededada>(
            platform, *store.settings,
            test::serviceClient(QStringLiteral("https://service.test"), platform, *store.settings));
        // Built last because it needs the finished model, the stored value and the entry. Being
        // declared last, it is also destroyed before them.
        setting = std::make_unique<LoginStartSetting>(*model, *store.settings, start);
    }
};

}  // namespace

TEST_P(LoginStartSettings, FollowTheChoiceAndTheSignIn) {
    const LoginStartCase& c = GetParam();
    SettingFixture fixture(c.stored, c.entryBefore);
    // Without a sign-in the result shows what construction alone did: with off stored and an entry
    // present, the entry must be gone already.
    if (c.signsIn) {
        fixture.model->setOwner(QStringLiteral("user-1"));
    }
    EXPECT_EQ(fixture.start->on, c.entryAfter);
}

// The case name becomes part of the test name, so it must be unique here and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginStartSettings,
    ::testing::Values(
        LoginStartCase{"FirstSignInMakesIt", Stored::absent, false, true, true},
        LoginStartCase{"NotBeforeASignIn", Stored::absent, false, false, false},
        LoginStartCase{"SignInWithTheStartOnMakesIt", Stored::on, false, true, true},
        LoginStartCase{"SignInWithTheStartOffLeavesNone", Stored::off, false, true, false},
        LoginStartCase{"AnInstallsEntryStaysWithTheStartOn", Stored::absent, true, false, true},
        LoginStartCase{"AnInstallsEntryGoesWithTheStartOff", Stored::off, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoginStartSetting, TheSwitchRemovesAndMakesTheEntryAtOnce) {
    SettingFixture fixture(Stored::absent, false);
    fixture.model->setOwner(QStringLiteral("user-1"));
    ASSERT_TRUE(fixture.start->on);
    // Writing the stored value is the whole switch: nothing is called on the setting, yet the
    // entry must have followed by the next line.
    fixture.store.settings->set(SettingsKeys::startAtLogin, false);
    EXPECT_FALSE(fixture.start->on);
    // The empty owner signs the first user out, so that user-2 arrives as a new sign-in. The
    // stored false must outweigh it.
    fixture.model->setOwner(QString());
    fixture.model->setOwner(QStringLiteral("user-2"));
    EXPECT_FALSE(fixture.start->on) << "a later sign-in keeps the choice";
    fixture.store.settings->set(SettingsKeys::startAtLogin, true);
    EXPECT_TRUE(fixture.start->on);
}
