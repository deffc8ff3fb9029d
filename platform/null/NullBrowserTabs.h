#pragma once

#include "platform/BrowserTabs.h"
#include "platform/ScriptingStatus.h"

// No tab bridge: no browser can be scripted, which every call reports.
class NullBrowserTabs : public BrowserTabs {
public:
    QList<QStringList> browserTabs(qint32, bool, bool, qint64& status) override {
        status = ScriptingStatus::noApplication;
        return {};
    }
    qint32 authorizeBrowser(qint32) override { return qint32(ScriptingStatus::noApplication); }
};
