#pragma once

#include "platform/Workspace.h"

// A desktop without handlers: nothing opens, and each opening says so.
class NullWorkspace : public Workspace {
public:
    bool openUrl(const QUrl&) override { return false; }
    void activateApplication() override {}
    bool hasSystemSettings(SettingsPane) override { return false; }
    bool openSystemSettings(SettingsPane) override { return false; }
};
