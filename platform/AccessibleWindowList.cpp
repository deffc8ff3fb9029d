/*
 * Builds a window list by asking the running applications in turn for their accessibility windows.
 * The requests block one after another, so a hung application delays the whole pass by its
 * messaging time-out. An application that gives no answer adds no windows, and the others are
 * still listed.
 */
#include "platform/AccessibleWindowList.h"

namespace {

// A helper process of an application ("<identifier>.helper…") draws no windows of its own, and a
// process the identity table does not know is never classified: neither is asked.
bool asked(const RunningApplication& application) {
    return !application.bundleID.isEmpty() &&
           !application.bundleID.contains(QLatin1String(".helper"), Qt::CaseInsensitive);
}

}  // namespace

AccessibleWindowList::AccessibleWindowList(std::shared_ptr<RunningApplications> applications,
                                           std::shared_ptr<AccessibilityTree> accessibility,
                                           std::chrono::milliseconds messagingTimeout)
    : applications_(std::move(applications)),
      accessibility_(std::move(accessibility)),
      messagingTimeout_(messagingTimeout) {}

QList<WindowRecord> AccessibleWindowList::windows() {
    QList<WindowRecord> found;
    // Without permission to read other applications the list is empty, which a caller cannot tell
    // from a desktop without windows.
    if (!applications_ || !accessibility_ || !accessibility_->trusted()) {
        return found;
    }
    for (const RunningApplication& application : applications_->runningApplications()) {
        if (!asked(application)) {
            continue;
        }
        const std::shared_ptr<AccessibleElement> element =
            accessibility_->application(application.processID, messagingTimeout_);
        if (!element) {
            continue;
        }
        // A missing or unreadable window list counts as an empty one.
        for (const auto& window : element->elements(QStringLiteral("AXWindows"))
                                      .value_or(QList<std::shared_ptr<AccessibleElement>>())) {
            // The title stays optional: a window whose title cannot be read is still listed, but
            // CombinedWindowList then never matches it with another.
            found.append(
                WindowRecord{0, application.processID, window->text(QStringLiteral("AXTitle"))});
        }
    }
    return found;
}
