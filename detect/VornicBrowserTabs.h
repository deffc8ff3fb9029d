#pragma once

#include <QList>
#include <QStringList>

class ScriptingBridge;

// The (address, title) entries of the active tab of each window of the browser of `processID`,
// or of every tab when `background`. Entries read before a failure stay; `status` receives the
// outcome (see platform/BrowserTabs.h). Blocks while the browser answers; never throws.
QList<QStringList> VornicBrowserTabs(ScriptingBridge& bridge, qint32 processID, bool safari,
                                     bool background, qint64& status);

// 0 when this application may read that browser's tabs, otherwise the refusal's code.
qint32 VornicAuthorizeBrowser(ScriptingBridge& bridge, qint32 processID);
