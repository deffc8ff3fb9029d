/*
 * Plays back a scripted browser so that tab-reading code can run without a real one. The bridge
 * hands out a browser for the matching process, and window identifiers from its list lead to the
 * tab reads. Both tab reads pass through one gate that logs the window and then applies its
 * scripted outcome. The log belongs to the bridge, which must therefore outlive the browsers it
 * makes.
 */
#pragma once

#include <QList>
#include <optional>

#include "platform/ScriptingBridge.h"
#include "platform/ScriptingDelegate.h"
#include "platform/ScriptingException.h"

// A browser's windows as a test scripts them. A window's read either answers, fails with a
// status reported to the delegate (then reads as nothing), or throws.
struct FakeWindow {
    QList<ScriptedTab> tabs;
    int active = 0;  // index into tabs; -1 for no active tab
    qint64 failure = 0;
    bool throws = false;
};

struct FakeBrowserScript {
    QList<FakeWindow> windows;
    qint64 windowsFailure = 0;
    bool windowsThrow = false;
};

class FakeScriptableBrowser : public ScriptableBrowser {
public:
    FakeScriptableBrowser(FakeBrowserScript script, QList<qint64>& asked)
        : script_(std::move(script)), asked_(asked) {}

    // Must be set before a read scripted to fail, because failures are reported through this
    // pointer unchecked.
    void setDelegate(ScriptingDelegate* delegate) override { delegate_ = delegate; }
    void setTimeout(std::chrono::milliseconds) override {}

    QList<qint64> windows() override {
        if (script_.windowsThrow) {
            throw ScriptingException("windows unreadable");
        }
        if (script_.windowsFailure != 0) {
            delegate_->eventDidFail(script_.windowsFailure);
            return {};
        }
        QList<qint64> ids;
        // Identifiers are positions in the script: three windows give 0, 1, 2, which the tab reads
        // use as indexes.
        for (qint64 i = 0; i < script_.windows.size(); ++i) {
            ids.append(i);
        }
        return ids;
    }

    QList<ScriptedTab> tabs(qint64 window) override {
        return answered(window) ? script_.windows[window].tabs : QList<ScriptedTab>{};
    }

    std::optional<ScriptedTab> activeTab(qint64 window) override {
        if (!answered(window) || script_.windows[window].active < 0) {
            return std::nullopt;
        }
        // An index past the end yields a default-constructed tab, not nullopt; only a negative one
        // means no active tab.
        return script_.windows[window].tabs.value(script_.windows[window].active);
    }

private:
    bool answered(qint64 window) {
        // Logged before the outcome, so failed and throwing reads count too; reading tabs and then
        // the active tab of window 0 logs 0 twice.
        asked_.append(window);
        const FakeWindow& fake = script_.windows[window];
        if (fake.throws) {
            throw ScriptingException("window unreadable");
        }
        if (fake.failure != 0) {
            delegate_->eventDidFail(fake.failure);
            return false;
        }
        return true;
    }

    FakeBrowserScript script_;
    QList<qint64>& asked_;
    ScriptingDelegate* delegate_ = nullptr;
};

// One fake browser under one process identifier; any other process has none.
class FakeScriptingBridge : public ScriptingBridge {
public:
    qint32 processID = 42;
    FakeBrowserScript script;
    qint32 permission = 0;
    QList<qint64> askedWindows;

    std::unique_ptr<ScriptableBrowser> application(qint32 pid, bool) override {
        if (pid != processID) {
            return nullptr;
        }
        // The browser gets a copy of the script, so later changes reach only browsers made
        // afterwards.
        return std::make_unique<FakeScriptableBrowser>(script, askedWindows);
    }
    qint32 permissionToAutomate(qint32) override { return permission; }
};
