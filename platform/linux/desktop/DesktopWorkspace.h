#pragma once

#include "platform/Workspace.h"

// xdg-open through Qt: the user's default browser and file manager; the desktop's own settings
// application where there is one (GNOME, KDE Plasma).
class DesktopWorkspace : public Workspace {
public:
    bool openUrl(const QUrl& url) override;
    void activateApplication() override;
    bool hasSystemSettings(SettingsPane pane) override;
    bool openSystemSettings(SettingsPane pane) override;
};
