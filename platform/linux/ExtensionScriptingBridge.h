#pragma once

#include <QString>

#include "platform/ScriptingBridge.h"

// Scripts Chromium-family browsers through our extension and its native-messaging host. A
// browser may be scripted exactly when the extension is connected in it.
class ExtensionScriptingBridge : public ScriptingBridge {
public:
    // `folder`: where the hosts listen (TabBridgeFolder::path() for the user's browsers).
    explicit ExtensionScriptingBridge(QString folder);

    std::unique_ptr<ScriptableBrowser> application(qint32 processID, bool safari) override;
    qint32 permissionToAutomate(qint32 processID) override;

private:
    QString folder_;
};
