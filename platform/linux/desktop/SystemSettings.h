#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/Workspace.h"

// The settings application of the user's desktop and its panes, as commands to start.
namespace SystemSettings {

struct Command {
    QString program;  // a full path, found on PATH
    QStringList arguments;

    bool operator==(const Command&) const = default;
};

// What the choice depends on, injectable for tests.
struct Desktop {
    QString currentDesktop;  // XDG_CURRENT_DESKTOP: names separated by ':', e.g. "ubuntu:GNOME"
    std::function<QString(const QString&)> findExecutable;  // "" when not on PATH
    std::function<bool(const QString&)> hasApplication;     // an installed desktop entry

    // The environment, PATH and installed applications of this process.
    static Desktop current();
};

// The command that opens `pane` on that desktop; none when the desktop has no such pane.
std::optional<Command> command(SettingsPane pane, const Desktop& desktop);

}  // namespace SystemSettings
