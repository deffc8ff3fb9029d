#pragma once

#include <QString>

#include "platform/ScriptingBridge.h"
#include "platform/linux/tabbridge/TabBridgeFolder.h"

// Scripts Chromium-family browsers through our extension and its native-messaging hosts, one per
// profile. A browser may be scripted exactly when the extension is connected in one of them.
class ExtensionScriptingBridge : public ScriptingBridge {
public:
    // `folder`: where the hosts listen; the user's browsers' hosts by default.
    explicit ExtensionScriptingBridge(QString folder = TabBridgeFolder::path());

    std::unique_ptr<ScriptableBrowser> application(qint32 processID, bool safari) override;
    qint32 permissionToAutomate(qint32 processID) override;

private:
    QString folder_;
};
