#include "platform/CombinedWindowList.h"

#include <algorithm>

namespace {

// Two lists describe one window the same way when they agree on its owner and title; the
// layer is known to only some of them.
bool sameWindow(const WindowRecord& a, const WindowRecord& b) {
    return a.ownerPID && a.ownerPID == b.ownerPID && a.name && a.name == b.name;
}

}  // namespace

CombinedWindowList::CombinedWindowList(QList<std::shared_ptr<WindowList>> lists)
    : lists_(std::move(lists)) {}

QList<WindowRecord> CombinedWindowList::windows() {
    QList<WindowRecord> combined;
    for (const std::shared_ptr<WindowList>& list : lists_) {
        const qsizetype before = combined.size();
        for (const WindowRecord& window : list->windows()) {
            const auto earlier = combined.cbegin() + before;
            const bool listed = std::any_of(
                combined.cbegin(), earlier,
                [&window](const WindowRecord& other) { return sameWindow(window, other); });
            if (!listed) {
                combined.append(window);
            }
        }
    }
    return combined;
}
