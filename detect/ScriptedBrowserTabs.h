#pragma once

#include <memory>

#include "platform/BrowserTabs.h"

class ScriptingBridge;

// The tab bridge over a browser scripting facility of the platform.
class ScriptedBrowserTabs : public BrowserTabs {
public:
    explicit ScriptedBrowserTabs(std::shared_ptr<ScriptingBridge> bridge);

    QList<QStringList> browserTabs(qint32 processID, bool safari, bool background,
                                   qint64& status) override;
    qint32 authorizeBrowser(qint32 processID) override;

private:
    std::shared_ptr<ScriptingBridge> bridge_;
};
