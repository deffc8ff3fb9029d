#pragma once

#include <QList>
#include <chrono>
#include <optional>

#include "platform/ScriptedTab.h"

class ScriptingDelegate;

// The scripting connection to one running browser. Each read is one request to the browser and
// blocks until it answers. A request that fails (refused, timed out) is reported to the delegate
// and then reads as nothing; an answer that cannot be read throws ScriptingException.
class ScriptableBrowser {
public:
    virtual ~ScriptableBrowser() = default;

    // Not owned; must outlive the reads.
    virtual void setDelegate(ScriptingDelegate* delegate) = 0;
    // The longest wait for one answer.
    virtual void setTimeout(std::chrono::milliseconds timeout) = 0;

    // The browser's windows, as identifiers for the calls below.
    virtual QList<qint64> windows() = 0;
    virtual QList<ScriptedTab> tabs(qint64 window) = 0;
    // Nothing when the window has no active tab.
    virtual std::optional<ScriptedTab> activeTab(qint64 window) = 0;
};
