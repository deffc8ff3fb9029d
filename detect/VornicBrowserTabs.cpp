/*
 * Reads tab addresses and titles from a running browser, window by window, through the scripting
 * bridge. A delegate registered on the browser collects the failure codes while requests run, and
 * the loop looks at the collected code after each window to decide whether to go on. Exceptions
 * are caught close to where they arise and become status codes, so the entries gathered before
 * them still reach the caller.
 */
#include "detect/VornicBrowserTabs.h"

#include <chrono>

#include "detect/VornicEventStatus.h"
#include "platform/ScriptingBridge.h"
#include "platform/ScriptingStatus.h"

namespace {

// Two seconds per request: a hung browser must not hold the detector for long.
constexpr std::chrono::milliseconds requestTimeout{2000};

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

QList<ScriptedTab> windowTabs(ScriptableBrowser& browser, qint64 window, bool background) {
    if (background) {
        return browser.tabs(window);
    }
    const std::optional<ScriptedTab> active = browser.activeTab(window);
    return active ? QList<ScriptedTab>{*active} : QList<ScriptedTab>{};
}

void appendTabs(const QList<ScriptedTab>& tabs, QList<QStringList>& entries) {
    for (const ScriptedTab& tab : tabs) {
        // A tab without a text address is dropped, while an unreadable title becomes "", so that
        // an entry has two fields in either case.
        if (!isText(tab.url) || tab.url.toString().isEmpty()) {
            continue;
        }
        const QString title = isText(tab.title) ? tab.title.toString() : QString("");
        entries.append(QStringList{tab.url.toString(), title});
    }
}

// A window whose answer cannot be read costs only that window's remaining tabs.
void readWindow(ScriptableBrowser& browser, qint64 window, bool background,
                VornicEventStatus& status, QList<QStringList>& entries) {
    try {
        appendTabs(windowTabs(browser, window, background), entries);
    } catch (...) {
        status.eventDidFail(ScriptingStatus::unreadable);
    }
}

// An unreadable answer is not among these codes: it concerns one window, and the windows after it
// are still read.
bool stopsReading(qint64 code) {
    return code == ScriptingStatus::refused || code == ScriptingStatus::timedOut;
}

void readWindows(ScriptableBrowser& browser, bool background, VornicEventStatus& status,
                 QList<QStringList>& entries) {
    try {
        for (qint64 window : browser.windows()) {
            readWindow(browser, window, background, status, entries);
            if (stopsReading(status.code())) {
                break;
            }
        }
    } catch (...) {
        status.eventDidFail(ScriptingStatus::unreadable);
    }
}

}  // namespace

QList<QStringList> VornicBrowserTabs(ScriptingBridge& bridge, qint32 processID, bool safari,
                                     bool background, qint64& status) {
    QList<QStringList> entries;
    std::unique_ptr<ScriptableBrowser> browser;
    try {
        // A throw here leaves `browser` null, so it is reported just like a process without a
        // scriptable application.
        browser = bridge.application(processID, safari);
    } catch (...) {
    }
    if (!browser) {
        status = ScriptingStatus::noApplication;
        return entries;
    }
    VornicEventStatus eventStatus;
    // The delegate and the time-out are set before the first request, so that listing the windows
    // is already watched and bounded.
    browser->setDelegate(&eventStatus);
    browser->setTimeout(requestTimeout);
    readWindows(*browser, background, eventStatus, entries);
    status = eventStatus.code();
    return entries;
}

qint32 VornicAuthorizeBrowser(ScriptingBridge& bridge, qint32 processID) {
    return bridge.permissionToAutomate(processID);
}
