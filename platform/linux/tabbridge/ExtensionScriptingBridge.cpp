#include "platform/linux/tabbridge/ExtensionScriptingBridge.h"

#include <signal.h>

#include <cerrno>

#include "platform/ScriptingStatus.h"
#include "platform/linux/tabbridge/ExtensionBrowser.h"
#include "platform/linux/tabbridge/TabBridgeConnection.h"

ExtensionScriptingBridge::ExtensionScriptingBridge(QString folder) : folder_(std::move(folder)) {}

// There is no Safari here: every browser speaks through the same extension.
std::unique_ptr<ScriptableBrowser> ExtensionScriptingBridge::application(qint32 processID, bool) {
    if (processID <= 0 || (::kill(processID, 0) != 0 && errno == ESRCH)) {
        return nullptr;
    }
    return std::make_unique<ExtensionBrowser>(folder_, processID);
}

qint32 ExtensionScriptingBridge::permissionToAutomate(qint32 processID) {
    return connectToTabBridge(folder_, processID) ? 0 : qint32(ScriptingStatus::refused);
}
