/*
 * Adapts the two free functions of the tab reader to the BrowserTabs interface, and shares
 * ownership of the bridge so that it lives as long as this object.
 */
#include "detect/ScriptedBrowserTabs.h"

#include "detect/VornicBrowserTabs.h"
#include "platform/ScriptingBridge.h"

ScriptedBrowserTabs::ScriptedBrowserTabs(std::shared_ptr<ScriptingBridge> bridge)
    : bridge_(std::move(bridge)) {}

QList<QStringList> ScriptedBrowserTabs::browserTabs(qint32 processID, bool safari, bool background,
                                                    qint64& status) {
    return VornicBrowserTabs(*bridge_, processID, safari, background, status);
}

qint32 ScriptedBrowserTabs::authorizeBrowser(qint32 processID) {
    return VornicAuthorizeBrowser(*bridge_, processID);
}
