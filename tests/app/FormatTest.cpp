/*
 * Checks small helpers that turn values into what the user sees: durations, display and device
 * names, free space, colours and the theme. Most of it is tables of input and expected text, with
 * the case put in a trace so that a failure names it. The helpers that touch the disk work in a
 * temporary folder, and fakes record what would have been opened or shown as an alert. The theme
 * test goes through real settings keys, from the stored text to the appearance.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/Format.h"
#include "app/Palette.h"
#include "app/VornicApp.h"
#include "fakes/FakeAlerts.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeScreens.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TempSettings.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"

// The formatting helpers, the palette and the theme rule.

TEST(Duration, WholeMinutesAndHours) {
    // Parts of a minute are dropped, not rounded: 59999 ms is still 0 minutes and 3599999 ms is
    // 59. A zero minute part is left out once there are hours, so 7200000 ms is "2 ч" while
    // 7260000 ms, one minute more, is "2 ч 1 мин".
    const QList<QPair<qint64, QString>> cases = {
        {0, "0 мин"},        {59999, "0 мин"},       {60000, "1 мин"},
        {3599999, "59 мин"}, {3600000, "1 ч"},       {5400000, "1 ч 30 мин"},
        {7200000, "2 ч"},    {7260000, "2 ч 1 мин"}, {36000000, "10 ч"},
    };
    for (const auto& [milliseconds, text] : cases) {
        SCOPED_TRACE(milliseconds);
        EXPECT_EQ(duration(milliseconds), text);
    }
}

TEST(MonitorName, NameSizeAndMainDisplay) {
    FakeScreens screens;
    screens.pixels.insert(33, {1280, 720});  // known to the capture, not to the screen list
    // Display 33 has a size but no name and gets the general word; 99 has neither, and its size
    // reads 0 × 0 instead of failing.
    const QList<QPair<quint32, QString>> cases = {
        {11, "Built-in Retina Display: 2880 × 1800 — основной"},
        {22, "DELL U2415: 1920 × 1200"},
        {33, "Монитор: 1280 × 720"},
        {99, "Монитор: 0 × 0"},
    };
    for (const auto& [display, text] : cases) {
        SCOPED_TRACE(display);
        EXPECT_EQ(monitorName(display, screens), text);
    }
    // The mark for the main display follows the main ID, also for a display without a name.
    screens.mainID = 33;
    EXPECT_EQ(monitorName(33, screens), "Монитор: 1280 × 720 — основной");
}

TEST(OutputDeviceName, TheDefaultOutputOrTheFallback) {
    FakeAudioDevices audio;
    // The fake starts without an output name, which stands for no known default output.
    EXPECT_EQ(outputDeviceName(audio), "Системный звук macOS");
    audio.outputName = QStringLiteral("Встроенные динамики");
    EXPECT_EQ(outputDeviceName(audio), "Встроенные динамики");
}

namespace {

// Returns the number in a text such as "12.3 ГБ", or -1 for other text, including the dash, so
// that a check for at least 0 also proves the format.
double gigabytes(const QString& text) {
    // Requires exactly one decimal and a point as separator. Static, so the pattern is compiled
    // once.
    static const QRegularExpression format(QStringLiteral("^(\\d+\\.\\d) ГБ$"));
    const auto match = format.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

}  // namespace

TEST(FreeSpace, TheFolderOrItsParentOrADash) {
    QTemporaryDir dir;
    const double here = gigabytes(freeSpace(dir.path()));
    ASSERT_GE(here, 0) << freeSpace(dir.path()).toStdString();
    // A folder that does not exist yet: the free space of its parent, on the same disk.
    EXPECT_NEAR(gigabytes(freeSpace(dir.filePath("Vornic Dededada"))), here, 0.2);
    // Neither the folder nor its parent: nothing to read.
    EXPECT_EQ(freeSpace(dir.filePath("Movies/Vornic Dededada")), "—");
}

TEST(OpenFolder, CreatesTheFolderThenOpensIt) {
    QTemporaryDir dir;
    auto workspace = std::make_shared<FakeWorkspace>();
    auto alerts = std::make_shared<FakeAlerts>();
    // Two levels are missing, so the whole path has to be created, not just its last part.
    const QString folder = dir.filePath("Movies/Vornic Dededada");
    openFolder(folder, workspace, alerts);
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(workspace->opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_TRUE(alerts->shown.isEmpty());
}

TEST(OpenFolder, AFolderThatCannotBeMadeIsReportedAndNotOpened) {
    QTemporaryDir dir;
    // A plain file named Movies makes it impossible to create a folder below it, whatever rights
    // the test runs with.
    QFile blocker(dir.filePath("Movies"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the parent folder goes
    blocker.close();
    auto workspace = std::make_shared<FakeWorkspace>();
    auto alerts = std::make_shared<FakeAlerts>();
    const QString folder = dir.filePath("Movies/Vornic Dededada");
    openFolder(folder, workspace, alerts);
    EXPECT_TRUE(workspace->opened.isEmpty());
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_FALSE(alerts->shown.first().message.isEmpty());
    // The alert names the folder that could not be made, so the user can tell where the problem
    // is.
    EXPECT_EQ(alerts->shown.first().informative, folder);
    EXPECT_EQ(alerts->shown.first().buttons, QStringList{"ОК"});
}

TEST(Palette, DarkTakesTheFirstValueEveryOtherCaseTheSecond) {
    struct Case {
        const char* name;
        // A pointer to the palette function, so that one loop can call each colour with both
        // appearances.
        QColor (*colour)(Appearance);
        QString dark;
        QString light;
    };
    const QList<Case> cases = {
        {"recorderBackground", Palette::recorderBackground, "#171820", "#f7f7fc"},
        {"panel", Palette::panel, "#242532", "#ffffff"},
        {"recorderBorder", Palette::recorderBorder, "#474858", "#cecfdd"},
        {"deviceInk", Palette::deviceInk, "#c8c0ff", "#504188"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(each.colour(Appearance::Dark).name(), each.dark);
        EXPECT_EQ(each.colour(Appearance::Light).name(), each.light);
    }
    // This colour takes no appearance: it is the same in dark and light.
    EXPECT_EQ(Palette::purple(), QColor::fromRgbF(0.44f, 0.32f, 0.92f));
    // The window palette of each appearance is read back as that appearance at draw time.
    for (const Appearance appearance : {Appearance::Dark, Appearance::Light}) {
        const QPalette palette = Palette::windowPalette(appearance);
        // Code that draws has only the widget's palette at hand, so the appearance must be
        // recoverable from it.
        EXPECT_EQ(Palette::appearanceOf(palette), appearance);
        EXPECT_EQ(palette.color(QPalette::Window), Palette::recorderBackground(appearance));
    }
}

TEST(Theme, LightSystemAndEverythingElseDark) {
    struct Case {
        // An empty optional means that the key is absent, which is a different case from a stored
        // text that is not recognised.
        std::optional<QString> stored;
        Appearance desktop;
        Appearance shown;
    };
    // Only "system" follows the desktop. The fixed and unknown values are paired with the opposite
    // desktop appearance, so a result copied from the desktop would fail.
    const QList<Case> cases = {
        {"light", Appearance::Dark, Appearance::Light},
        {"dark", Appearance::Light, Appearance::Dark},
        {"system", Appearance::Light, Appearance::Light},
        {"system", Appearance::Dark, Appearance::Dark},
        {"blue", Appearance::Light, Appearance::Dark},  // a value of a later version
        {std::nullopt, Appearance::Light, Appearance::Dark},
    };
    TempSettings settings;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.stored.value_or("(absent)").toStdString());
        if (each.stored) {
            settings.settings->set(SettingsKeys::theme, *each.stored);
        } else {
            // One settings object serves the whole table, so the value left by the case before
            // must be removed or the absent case would test "blue" again.
            settings.settings->remove(SettingsKeys::theme);
        }
        EXPECT_EQ(VornicApp::appearanceFor(SettingsKeys::scheme(*settings.settings), each.desktop),
                  each.shown);
    }
}
