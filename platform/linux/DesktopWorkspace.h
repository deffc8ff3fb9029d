#pragma once

#include "platform/Workspace.h"

// xdg-open through Qt: the user's default browser and file manager.
class DesktopWorkspace : public Workspace {
public:
    bool openUrl(const QUrl& url) override;
    void activateApplication() override;
};
