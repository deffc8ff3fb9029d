#include "platform/linux/desktop/SystemSettings.h"

#include <QStandardPaths>

namespace SystemSettings {

namespace {

bool runs(const Desktop& desktop, const QString& name) {
    const QStringList names = desktop.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return std::any_of(names.cbegin(), names.cend(), [&](const QString& each) {
        return each.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// GNOME Settings opens a panel named on its command line. Each panel installs a desktop entry
// of its own, and the set changes between releases (43 splits privacy into separate panels,
// later releases gather them under "privacy"): a panel counts only when its entry is there.
std::optional<Command> gnome(SettingsPane pane, const Desktop& desktop) {
    QString panel;
    switch (pane) {
        case SettingsPane::microphone:
            panel = QStringLiteral("sound");  // the input device and its level
            break;
        case SettingsPane::screenCapture:
            panel = QStringLiteral("privacy");
            break;
        case SettingsPane::automation:
        case SettingsPane::accessibility:
            // Browser tabs come through our extension and AT-SPI needs no permission.
            return std::nullopt;
    }
    const QString program = desktop.findExecutable(QStringLiteral("gnome-control-center"));
    if (program.isEmpty() ||
        !desktop.hasApplication(QStringLiteral("gnome-%1-panel.desktop").arg(panel))) {
        return std::nullopt;
    }
    return Command{program, {panel}};
}

// Plasma's System Settings opens a module named on its command line; Plasma 5 calls the
// program systemsettings5. Its audio module comes with the volume applet (plasma-pa). Plasma
// has no module that grants screen capture.
std::optional<Command> kde(SettingsPane pane, const Desktop& desktop) {
    if (pane != SettingsPane::microphone) {
        return std::nullopt;
    }
    for (const QString& name :
         {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")}) {
        const QString program = desktop.findExecutable(name);
        if (!program.isEmpty()) {
            return Command{program, {QStringLiteral("kcm_pulseaudio")}};
        }
    }
    return std::nullopt;
}

}  // namespace

Desktop Desktop::current() {
    return {
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString& name) { return QStandardPaths::findExecutable(name); },
        [](const QString& entry) {
            return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry).isEmpty();
        }};
}

std::optional<Command> command(SettingsPane pane, const Desktop& desktop) {
    if (runs(desktop, QStringLiteral("GNOME"))) {
        return gnome(pane, desktop);
    }
    if (runs(desktop, QStringLiteral("KDE"))) {
        return kde(pane, desktop);
    }
    return std::nullopt;
}

}  // namespace SystemSettings
