/*
 * Checks which settings program and argument are chosen for a pane, at two levels. The
 * parameterised cases give command() a desktop made of a name and two lookups, one for programs
 * and one for desktop entries, so the machine's own installation plays no part. The last test goes
 * through DesktopWorkspace with a temporary PATH and data folder, where a shell script takes the
 * place of the settings program and writes down the arguments it was started with.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "platform/linux/desktop/DesktopWorkspace.h"
#include "platform/linux/desktop/SystemSettings.h"

// Which settings application and pane a desktop opens, from its name, the programs on PATH
// and the installed desktop entries.

namespace SystemSettings {

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// Command.
void PrintTo(const Command& command, std::ostream* out) {
    *out << (command.program + " " + command.arguments.join(' ')).toStdString();
}

}  // namespace SystemSettings

namespace {

using SystemSettings::Command;

// One row of the table: the state of the desktop, the pane asked for and the expected command,
// where nullopt means that the pane cannot be opened.
struct SettingsCase {
    const char* name;
    QString currentDesktop;
    QStringList onPath;   // programs found on PATH, as /usr/bin/<name>
    QStringList entries;  // installed desktop entries
    SettingsPane pane;
    std::optional<Command> command;
};

void PrintTo(const SettingsCase& each, std::ostream* out) {
    *out << each.name;
}

class SettingsCommand : public ::testing::TestWithParam<SettingsCase> {};

const QString gnomeSettings = QStringLiteral("gnome-control-center");
// The panels of GNOME Settings 43: privacy is split into panels of its own.
const QStringList gnome43 = {"gnome-sound-panel.desktop", "gnome-microphone-panel.desktop",
                             "gnome-screen-panel.desktop"};
// A release that gathers them under "privacy".
const QStringList gnomePrivacy = {"gnome-sound-panel.desktop", "gnome-privacy-panel.desktop"};

// Builds an expected command: at("systemsettings", "kcm_pulseaudio") is /usr/bin/systemsettings
// with that single argument.
Command at(const QString& program, const QString& argument) {
    return {QStringLiteral("/usr/bin/") + program, {argument}};
}

}  // namespace

TEST_P(SettingsCommand, ChosenByDesktopPathAndPanels) {
    const SettingsCase& each = GetParam();
    SystemSettings::Desktop desktop{
        each.currentDesktop,
        [&](const QString& program) {
            // The prefix has to match the one in at(), or no expected command would compare equal.
            // An empty string says that the program is not on PATH.
            return each.onPath.contains(program) ? QStringLiteral("/usr/bin/") + program
                                                 : QString();
        },
        [&](const QString& entry) { return each.entries.contains(entry); }};
    // Two empty optionals compare equal, so a nullopt row passes only when no command is returned.
    EXPECT_EQ(SystemSettings::command(each.pane, desktop), each.command);
}

// A command needs the right desktop, its program and, on GNOME, the panel's entry:
// "gnomeNotInstalled" has the entry but no program, "gnome43NoPrivacy" the program but no privacy
// entry. "ubuntu:GNOME" is a colon-separated list in which one known name is enough. With both
// Plasma programs on PATH "systemsettings" wins, and "systemsettings5" is taken when it is alone.
// The row names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Desktops, SettingsCommand,
    ::testing::Values(
        SettingsCase{"gnomeSound",
                     "GNOME",
                     {gnomeSettings},
                     gnome43,
                     SettingsPane::microphone,
                     at(gnomeSettings, "sound")},
        SettingsCase{"ubuntuSound",
                     "ubuntu:GNOME",
                     {gnomeSettings},
                     gnome43,
                     SettingsPane::microphone,
                     at(gnomeSettings, "sound")},
        SettingsCase{"gnomePrivacy",
                     "GNOME",
                     {gnomeSettings},
                     gnomePrivacy,
                     SettingsPane::screenCapture,
                     at(gnomeSettings, "privacy")},
        // GNOME 43 has no privacy panel to open.
        SettingsCase{"gnome43NoPrivacy",
                     "GNOME",
                     {gnomeSettings},
                     gnome43,
                     SettingsPane::screenCapture,
                     std::nullopt},
        SettingsCase{
            "gnomeNotInstalled", "GNOME", {}, gnome43, SettingsPane::microphone, std::nullopt},
        SettingsCase{"gnomeAutomation",
                     "GNOME",
                     {gnomeSettings},
                     gnomePrivacy,
                     SettingsPane::automation,
                     std::nullopt},
        SettingsCase{"gnomeAccessibility",
                     "GNOME",
                     {gnomeSettings},
                     gnomePrivacy,
                     SettingsPane::accessibility,
                     std::nullopt},
        SettingsCase{"plasma6Audio",
                     "KDE",
                     {"systemsettings", "systemsettings5"},
                     {},
                     SettingsPane::microphone,
                     at("systemsettings", "kcm_pulseaudio")},
        SettingsCase{"plasma5Audio",
                     "KDE",
                     {"systemsettings5"},
                     {},
                     SettingsPane::microphone,
                     at("systemsettings5", "kcm_pulseaudio")},
        SettingsCase{"plasmaNoScreenCapture",
                     "KDE",
                     {"systemsettings"},
                     {},
                     SettingsPane::screenCapture,
                     std::nullopt},
        SettingsCase{"plasmaNotInstalled",
                     "KDE",
                     {gnomeSettings},
                     gnome43,
                     SettingsPane::microphone,
                     std::nullopt},
        // Another desktop's settings application is not this desktop's.
        SettingsCase{"xfce",
                     "XFCE",
                     {gnomeSettings, "systemsettings"},
                     gnome43,
                     SettingsPane::microphone,
                     std::nullopt},
        SettingsCase{
            "noDesktop", "", {gnomeSettings}, gnome43, SettingsPane::microphone, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The real workspace finds the program on PATH and the panel among the installed entries, and
// starts it on its own.
TEST(DesktopWorkspace, StartsTheDesktopsSettingsOnThePane) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath("bin");
    QDir(root.path()).mkpath("data/applications");
    const QString heard = root.filePath("heard");
    QFile program(root.filePath("bin/gnome-control-center"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The single quotes keep a path with spaces in one piece for the shell.
    program.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(heard).toUtf8());
    // Linux refuses to execute a file that is still open for writing, so the script is closed
    // before anything starts it.
    program.close();
    // The search on PATH skips files that are not executable.
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
    QFile entry(root.filePath("data/applications/gnome-sound-panel.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // Left empty: the name of the entry has to be enough for the panel to count as installed.
    entry.close();

    // Saved here and put back before the first check, because a failing ASSERT leaves the test at
    // once and later tests would run with this environment.
    const QByteArray saved[] = {qgetenv("PATH"), qgetenv("XDG_DATA_DIRS"),
                                qgetenv("XDG_CURRENT_DESKTOP")};
    // Only the temporary folder is searched, so a settings program installed on the machine cannot
    // be started by mistake. The script still runs, as it names its shell by full path and echo is
    // built into it.
    qputenv("PATH", root.filePath("bin").toUtf8());
    qputenv("XDG_DATA_DIRS", root.filePath("data").toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    DesktopWorkspace workspace;
    const bool hasSound = workspace.hasSystemSettings(SettingsPane::microphone);
    const bool hasPrivacy = workspace.hasSystemSettings(SettingsPane::screenCapture);
    const bool opened = workspace.openSystemSettings(SettingsPane::microphone);
    qputenv("PATH", saved[0]);
    qputenv("XDG_DATA_DIRS", saved[1]);
    qputenv("XDG_CURRENT_DESKTOP", saved[2]);

    EXPECT_TRUE(hasSound);
    EXPECT_FALSE(hasPrivacy);
    EXPECT_TRUE(opened);
    // Waits for content, not just for the file: the shell creates it for the redirection before
    // echo writes to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(heard).size() > 0; }, 5000));
    QFile said(heard);
    ASSERT_TRUE(said.open(QIODevice::ReadOnly));
    // The pane's argument is the only one passed; the newline comes from echo.
    EXPECT_EQ(said.readAll(), "sound\n");
}
