#include "platform/linux/tabbridge/ExtensionScriptingBridge.h"

#include <signal.h>

#include <cerrno>

#include "platform/ScriptingStatus.h"
#include "platform/linux/tabbridge/BrowserHosts.h"
#include "platform/linux/tabbridge/ExtensionBrowser.h"
#include "platform/linux/tabbridge/TabBridgeConnection.h"

ExtensionScriptingBridge::ExtensionScriptingBridge(QString folder) : folder_(std::move(folder)) {}

// There is no Safari here: every browser speaks through the same extension, in each of its
// profiles.
std::unique_ptr<ScriptableBrowser> ExtensionScriptingBridge::application(qint32 processID, bool) {
    if (processID <= 0 || (::kill(processID, 0) != 0 && errno == ESRCH)) {
        return nullptr;
    }
    std::vector<std::unique_ptr<ScriptableBrowser>> hosts;
    for (const QString& socket : TabBridgeFolder::hostSockets(folder_, processID)) {
        hosts.push_back(std::make_unique<ExtensionBrowser>(socket, processID));
    }
    return std::make_unique<BrowserHosts>(std::move(hosts));
}

qint32 ExtensionScriptingBridge::permissionToAutomate(qint32 processID) {
    for (const QString& socket : TabBridgeFolder::hostSockets(folder_, processID)) {
        if (connectToTabBridge(socket, processID)) {
            return 0;
        }
    }
    return qint32(ScriptingStatus::refused);
}
