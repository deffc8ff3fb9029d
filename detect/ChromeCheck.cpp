/*
 * Tests on request whether Chrome's tabs can be read and reports the outcome as text through
 * setNote. It goes from finding a running Chrome to authorisation to one read of the tabs, and the
 * first step that fails ends the check with its own note.
 */
#include "detect/ChromeCheck.h"

#include <QHash>
#include <QSet>
#include <algorithm>

#include "detect/DetectionThreads.h"
#include "detect/MacSignals.h"
#include "platform/ScriptingStatus.h"
#include "platform/base/OffThread.h"

namespace {

const QString chrome = QStringLiteral("com.google.Chrome");

QString accessNote(qint32 status) {
    if (status == ScriptingStatus::refused) {
        return QStringLiteral(
            "macOS запретила доступ. В разделе «Автоматизация» включите Google Chrome для "
            "Vornic Dededada.");
    }
    return QStringLiteral("Не удалось получить доступ к Chrome (код %1).").arg(status);
}

QString roomsNote(const MacSignals::Tabs& found) {
    if (!found.ok) {
        return QStringLiteral(
            "Не удалось прочитать вкладки Chrome. Откройте окно Chrome и повторите проверку.");
    }
    // Iterating the rooms gives their values, so two Google Meet rooms yield one provider name;
    // the sort below then gives a stable order, which a set does not.
    const QSet<QString> unique(found.rooms.cbegin(), found.rooms.cend());
    QStringList providers(unique.cbegin(), unique.cend());
    if (providers.isEmpty()) {
        return QStringLiteral(
            "Доступ к Chrome есть. В активных вкладках окон нет адреса поддерживаемого звонка.");
    }
    std::sort(providers.begin(), providers.end());
    return QStringLiteral("Chrome: обнаружена встреча в ") + providers.join(", ") + ".";
}

}  // namespace

QCoro::Task<void> checkChrome(SignalSources sources, std::function<void(const QString&)> setNote) {
    const QList<RunningApplication> running = sources.runningApplications->applications(chrome);
    if (running.isEmpty()) {
        setNote(QStringLiteral("Сначала откройте Google Chrome."));
        co_return;
    }
    // With several Chrome processes, only the first one listed is checked.
    const RunningApplication browser = running.first();
    const auto processID = static_cast<qint32>(browser.processID);
    setNote(QStringLiteral("Проверяем доступ к Chrome…"));
    // Captures the tab bridge and the process number by value, as the call runs on a pool thread
    // while this coroutine is suspended.
    auto authorize = [tabs = sources.browserTabs, processID] {
        return tabs->authorizeBrowser(processID);
    };
    const qint32 status = co_await offThread(DetectionThreads::pool(), std::move(authorize));
    if (status != 0) {
        setNote(accessNote(status));
        co_return;
    }
    // The active tab of every window.
    auto read = [sources, browser] { return MacSignals::tabs(sources, browser, false); };
    const MacSignals::Tabs found = co_await offThread(DetectionThreads::pool(), std::move(read));
    setNote(roomsNote(found));
}
