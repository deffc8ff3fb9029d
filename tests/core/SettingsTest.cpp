/*
 * Pins down how the JSON settings store reads, writes and copes with trouble in its file. A test
 * sets values through a store and reads them from the same store, to see what counts in this run,
 * or from a reopened one, to see what reached the file. Reads differ in strictness: object() tells
 * what is stored and of which type, string() and boolean() refuse or convert, and the SettingsKeys
 * functions fall back to the key's default. The later tests damage, oversize or block the file,
 * and they prepare it before a Settings is built on it.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <optional>

#include "fakes/TempSettings.h"
#include "platform/base/SettingsKeys.h"

namespace {

// A failed ASSERT leaves only this helper, not the test that called it, and it compiles only
// because the return type is void. The content is on disk once the call returns, as QFile closes
// in its destructor.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A path that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(Settings, FreshStoreGivesEveryDefault) {
    TempSettings store;
    const Settings& settings = *store.settings;
    EXPECT_EQ(SettingsKeys::scheme(settings), SettingsKeys::Scheme::Dark);
    EXPECT_TRUE(SettingsKeys::meetingPromptsOn(settings));
    EXPECT_FALSE(SettingsKeys::meetingTabsOn(settings));
    EXPECT_FALSE(SettingsKeys::meetingAutoStartOn(settings));
    EXPECT_FALSE(SettingsKeys::meetingAutoStopOn(settings));
    EXPECT_TRUE(SettingsKeys::autoUpdateOn(settings));
    EXPECT_TRUE(SettingsKeys::showRecordingTimerOn(settings));
    EXPECT_EQ(settings.string(SettingsKeys::micID), std::nullopt);
    EXPECT_FALSE(settings.boolean(SettingsKeys::muteSystem));
    EXPECT_FALSE(settings.boolean(SettingsKeys::muteMic));
    EXPECT_FALSE(settings.boolean(SettingsKeys::alwaysChooseDisplay));
    EXPECT_FALSE(settings.boolean(SettingsKeys::attemptedSessionHelperMigration));
    EXPECT_FALSE(QFile::exists(store.path)) << "reading must not create the file";
}

// Every row's value counts when its key is absent or holds another type; a value of the row's
// type is read as stored.
TEST(Settings, TheTableGivesEachKeyItsValueWhenAbsentOrOfAnotherType) {
    // Gathers the keys met so far, to catch a key that has two rows.
    QSet<QString> keys;
    for (const SettingsKeys::Definition& row : SettingsKeys::table()) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_FALSE(keys.contains(row.key)) << "one row per key";
        keys.insert(row.key);
        TempSettings store;
        Settings& settings = *store.settings;
        EXPECT_EQ(settings.value(row.key), row.fallback);
        // A boolean row gets a text and any other row gets true, so the stored type never matches
        // the row's. The text "yes" also shows that value() does not convert.
        const QJsonValue otherType =
            row.fallback.isBool() ? QJsonValue(QStringLiteral("yes")) : QJsonValue(true);
        settings.set(row.key, otherType);
        EXPECT_EQ(settings.value(row.key), row.fallback);
        // The value has to differ from the fallback, or a store that ignored it would pass. A
        // boolean is therefore turned round: a fallback of true is tested with false.
        const QJsonValue sameType = row.fallback.isBool()     ? QJsonValue(!row.fallback.toBool())
                                    : row.fallback.isDouble() ? QJsonValue(12345.0)
                                                              : QJsonValue("x");
        settings.set(row.key, sameType);
        EXPECT_EQ(settings.value(row.key), sameType);
    }
    TempSettings store;
    // With no row there is no type to hold the value against, so it comes back as stored.
    store.settings->set(QStringLiteral("notInTheTable"), 7);
    EXPECT_EQ(store.settings->value(QStringLiteral("notInTheTable")), QJsonValue(7));
}

// A stored theme of any JSON type and the scheme it must lead to. Names match exactly, so "Light"
// is as unknown as "blue", and both give Dark, as does a value that is not text.
struct ThemeCase {
    QJsonValue stored;
    SettingsKeys::Scheme expected;
};

class ThemeScheme : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(ThemeScheme, FollowsTheStoredName) {
    TempSettings store;
    store.settings->set(SettingsKeys::theme, GetParam().stored);
    EXPECT_EQ(SettingsKeys::scheme(*store.settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ThemeScheme,
    ::testing::Values(ThemeCase{QJsonValue("dark"), SettingsKeys::Scheme::Dark},
                      ThemeCase{QJsonValue("light"), SettingsKeys::Scheme::Light},
                      ThemeCase{QJsonValue("system"), SettingsKeys::Scheme::System},
                      ThemeCase{QJsonValue("blue"), SettingsKeys::Scheme::Dark},
                      ThemeCase{QJsonValue("Light"), SettingsKeys::Scheme::Dark},
                      ThemeCase{QJsonValue(true), SettingsKeys::Scheme::Dark}));

struct BoundCase {
    const char* name;
    QJsonValue stored;
    // Both keys read true when nothing is stored, so true for a text or a number means that the
    // value was passed over.
    bool expected;
};

class BoundKeyRead : public ::testing::TestWithParam<BoundCase> {};

// A value of another type counts as absent for the keys that views bind.
TEST_P(BoundKeyRead, TakesOnlyBooleans) {
    TempSettings store;
    // The same value goes under two keys, so that both reading functions are held to one rule. The
    // text "false" gives true for each of them: it is not a boolean, and the default steps in.
    store.settings->set(SettingsKeys::showRecordingTimer, GetParam().stored);
    store.settings->set(SettingsKeys::autoUpdate, GetParam().stored);
    EXPECT_EQ(SettingsKeys::showRecordingTimerOn(*store.settings), GetParam().expected);
    EXPECT_EQ(SettingsKeys::autoUpdateOn(*store.settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, BoundKeyRead,
                         ::testing::Values(BoundCase{"storedFalse", QJsonValue(false), false},
                                           BoundCase{"storedTrue", QJsonValue(true), true},
                                           BoundCase{"textFalse", QJsonValue("false"), true},
                                           BoundCase{"numberZero", QJsonValue(0), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, ObjectReadTellsAbsentFromFalseAndBooleanFromText) {
    TempSettings store;
    Settings& settings = *store.settings;
    // Undefined is the sign of an absent key. boolean() could not show it, since it gives false
    // for an absent key as well as for a stored false.
    EXPECT_TRUE(settings.object("muteMic").isUndefined());
    settings.set("muteMic", false);
    settings.set("micID", "true");
    EXPECT_TRUE(settings.object("muteMic").isBool());
    EXPECT_FALSE(settings.object("muteMic").toBool());
    EXPECT_TRUE(settings.object("micID").isString());
    // string() does not turn a boolean into text: another type reads as no value.
    EXPECT_EQ(settings.string("muteMic"), std::nullopt);
}

TEST(Settings, MuteWrittenTrueThenFalseKeepsTheKey) {
    TempSettings store;
    store.settings->set(SettingsKeys::muteSystem, true);
    store.settings->set(SettingsKeys::muteSystem, false);
    // Read through object() from a reopened store: had the write of false removed the key,
    // boolean() would still say false and hide the loss.
    const QJsonValue stored = store.reopened()->object(SettingsKeys::muteSystem);
    EXPECT_TRUE(stored.isBool());
    EXPECT_FALSE(stored.toBool());
}

// Text, boolean and number each go through the file and must come back as the type they went in
// as; the text of a number or a boolean would not do.
TEST(Settings, ValuesKeepTheirTypeAcrossRuns) {
    TempSettings store;
    store.settings->set("micID", "alsa_input.usb-1");
    store.settings->set("alwaysChooseDisplay", true);
    store.settings->set("count", 3);
    auto next = store.reopened();
    EXPECT_EQ(next->string("micID"), QString("alsa_input.usb-1"));
    EXPECT_TRUE(next->object("alwaysChooseDisplay").isBool());
    EXPECT_TRUE(next->boolean("alwaysChooseDisplay"));
    EXPECT_EQ(next->object("count").toInt(), 3);
}

TEST(Settings, ChangeIsAnnouncedOnceAndVisibleAtOnce) {
    TempSettings store;
    QSignalSpy spy(store.settings.get(), &Settings::changed);
    store.settings->set("theme", "light");
    // Setting the value already held must not announce a change, so the count stays at one.
    store.settings->set("theme", "light");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "theme");
    EXPECT_EQ(store.settings->string("theme"), QString("light"));
    // Taking a key away is a change too and brings the count to two; the reopened store shows that
    // the key left the file as well.
    store.settings->remove("theme");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(store.reopened()->string("theme"), std::nullopt);
}

struct PlatformBoolCase {
    const char* name;
    QJsonValue stored;
    bool expected;
};

// boolean() converts, unlike the reads that BoundKeyRead tests. A stored 0 is false here, while
// there it is passed over and the default of true counts. Texts are taken as well, "YES" and "1"
// as true and "no" as false.
class PlatformBooleanRead : public ::testing::TestWithParam<PlatformBoolCase> {};

TEST_P(PlatformBooleanRead, ConvertsLikeTheDesktopDefaults) {
    TempSettings store;
    store.settings->set("muteMic", GetParam().stored);
    EXPECT_EQ(store.settings->boolean("muteMic"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, PlatformBooleanRead,
                         ::testing::Values(PlatformBoolCase{"true", QJsonValue(true), true},
                                           PlatformBoolCase{"false", QJsonValue(false), false},
                                           PlatformBoolCase{"one", QJsonValue(1), true},
                                           PlatformBoolCase{"zero", QJsonValue(0), false},
                                           PlatformBoolCase{"textYes", QJsonValue("YES"), true},
                                           PlatformBoolCase{"textNo", QJsonValue("no"), false},
                                           PlatformBoolCase{"textOne", QJsonValue("1"), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, DamagedFileKeepsReadableKeysAndIsSetAside) {
    TempSettings store;
    // Broken in two places: the value of muteMic is not JSON, and the closing brace is missing. A
    // strict parser would refuse the whole text, so the keys before and after the bad value have
    // to be picked out one by one.
    const QByteArray damaged =
        "{\n    \"micID\": \"usb-mic\",\n    \"muteMic\": tru\x01,\n    \"theme\": \"light\"\n";
    writeFile(store.path, damaged);
    Settings settings(store.path);

    EXPECT_EQ(settings.string("micID"), QString("usb-mic"));
    EXPECT_EQ(settings.string("theme"), QString("light"));
    EXPECT_TRUE(settings.object("muteMic").isUndefined());

    // The copy is looked for after a write, since that is when the damaged text would otherwise be
    // replaced. It must equal the old file byte for byte.
    settings.set("muteSystem", true);
    const QStringList aside =
        QDir(store.dir.path()).entryList({"settings.json.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(store.dir.filePath(aside.first())), damaged);

    // The new file holds the keys saved from the damaged one together with the value just set.
    auto next = store.reopened();
    EXPECT_EQ(next->string("micID"), QString("usb-mic"));
    EXPECT_EQ(next->string("theme"), QString("light"));
    EXPECT_TRUE(next->boolean("muteSystem"));
}

TEST(Settings, FileThatIsNotAnObjectCountsAsEmpty) {
    TempSettings store;
    // Valid JSON, but an array holds no keys. It is set aside at the next write just as damaged
    // text is.
    writeFile(store.path, "[1, 2]");
    Settings settings(store.path);
    EXPECT_TRUE(settings.object("micID").isUndefined());
    settings.set("micID", "x");
    EXPECT_EQ(QDir(store.dir.path()).entryList({"settings.json.damaged-*"}, QDir::Files).size(), 1);
}

// A settings file far larger than any we write is not read into memory, nor written back: it is
// set aside whole at the next write. One just within the limit is still read.
TEST(Settings, AnOversizedFileIsSetAsideUnread) {
    const QByteArray object = "{\"micID\": \"usb-mic\"}";
    const struct {
        // The limit is inclusive: 1'048'576 bytes are read, one byte more is not.
        qint64 size;
        bool read;
    } cases[] = {{1024 * 1024, true}, {1024 * 1024 + 1, false}, {8 * 1024 * 1024, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.size);
        TempSettings store;
        // Spaces after the closing brace keep the JSON valid, so size alone decides. The object
        // takes 20 bytes, so the first case adds 1'048'556 spaces.
        const QByteArray content = object + QByteArray(each.size - object.size(), ' ');
        writeFile(store.path, content);
        Settings settings(store.path);
        EXPECT_EQ(settings.string("micID").has_value(), each.read);

        settings.set("theme", "light");
        const QStringList aside =
            QDir(store.dir.path()).entryList({"settings.json.damaged-*"}, QDir::Files);
        EXPECT_EQ(aside.size(), each.read ? 0 : 1);
        // Comparing the sizes shows that the file was kept whole and not cut at the limit. The
        // check for an empty list keeps first() from being called on one.
        if (!each.read && !aside.isEmpty()) {
            EXPECT_EQ(QFileInfo(store.dir.filePath(aside.first())).size(), each.size);
        }
        // Holds for the file that was read too: its values are written anew, without the padding.
        EXPECT_LT(QFileInfo(store.path).size(), 1024) << "written back whole";
        auto next = store.reopened();
        EXPECT_EQ(next->string("theme"), QString("light"));
    }
}

// The whole folder is listed, so a leftover would show under whatever name it had, unless hidden.
TEST(Settings, WriteLeavesNoTemporaryFileBehind) {
    TempSettings store;
    store.settings->set("micID", "a");
    EXPECT_EQ(QDir(store.dir.path()).entryList(QDir::Files), QStringList{"settings.json"});
}

// Blocks writes in ways that stop root as well as anyone: permission bits would not.
struct WriteBlockCase {
    const char* name;
    // Returns the settings file's path inside `folder`, and sets up what blocks the write.
    std::function<QString(const QString& folder)> block;
    bool fileSizeLimit = false;  // the process may not grow a file past a few bytes
};

// Lets the files of this process grow only to a few bytes while it lives.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    FileSizeLimit() {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
        // Starts from the saved limits so that only the soft one changes. An ordinary process may
        // raise its soft limit again as far as the hard one, but could not raise a lowered hard
        // limit.
        rlimit small = saved;
        // Too small even for one short setting: {"micID": "usb-mic"} alone takes 20 bytes.
        small.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        // The limit goes first. With the old signal handling back while the limit still held, a
        // write past 16 bytes could end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

class SettingsWriteFailure : public ::testing::TestWithParam<WriteBlockCase> {};

// A failed write is reported, the value still counts for this run, and the file keeps what it held.
TEST_P(SettingsWriteFailure, IsReportedAndLosesNothing) {
    QTemporaryDir folder;
    const QString path = GetParam().block(folder.path());
    // Taken before the store exists, to be compared after the failed write. Where the path cannot
    // be read, both readings are empty.
    const QByteArray before = readFile(path);
    Settings settings(path);
    QSignalSpy failures(&settings, &Settings::writeFailed);
    bool stored = true;
    {
        // The optional lets one block serve all cases: the limit starts only where the case asks
        // for it and ends at the brace. The result is carried out in a variable, so that the
        // checks and their output run without the limit.
        std::optional<FileSizeLimit> limit;
        if (GetParam().fileSizeLimit) {
            limit.emplace();
        }
        stored = settings.set("micID", "usb-mic");
    }
    EXPECT_FALSE(stored);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.at(0).at(0).toString().contains(path))
        << failures.at(0).at(0).toString().toStdString();
    EXPECT_EQ(settings.string("micID"), QString("usb-mic"));
    EXPECT_EQ(readFile(path), before);
    // The pattern asks for at least one character after settings.json, so the file itself does not
    // match.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({"settings.json?*"}, QDir::Files),
              QStringList())
        << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SettingsWriteFailure,
    ::testing::Values(WriteBlockCase{"parentIsAFile",
                                     [](const QString& folder) {
                                         // A path cannot lead through a regular file, so neither
                                         // the folder nor the settings file can be made, whoever
                                         // runs the test.
                                         writeFile(folder + "/config", "not a folder");
                                         return folder + "/config/settings.json";
                                     }},
                      WriteBlockCase{"folderInPlaceOfTheFile",
                                     [](const QString& folder) {
                                         // A folder already has the name, and a file can neither
                                         // be opened for writing there nor be renamed over it.
                                         QDir(folder).mkdir("settings.json");
                                         return folder + "/settings.json";
                                     }},
                      WriteBlockCase{"fileCannotGrow",
                                     [](const QString& folder) {
                                         // Written before the limit starts, so all 25 bytes get
                                         // there. They are what the failed write must leave alone.
                                         writeFile(folder + "/settings.json",
                                                   "{\n    \"theme\": \"light\"\n}\n");
                                         return folder + "/settings.json";
                                     },
                                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, WriteAfterAFailedOneStoresEveryValue) {
    TempSettings store;
    {
        FileSizeLimit limit;
        EXPECT_FALSE(store.settings->set("micID", "usb-mic"));
    }
    // Sets only the theme, yet micID must reach the file too: the store keeps a value whose write
    // failed and writes all its values each time.
    EXPECT_TRUE(store.settings->set("theme", "light"));
    auto next = store.reopened();
    EXPECT_EQ(next->string("micID"), QString("usb-mic"));
    EXPECT_EQ(next->string("theme"), QString("light"));
}
