#include "detect/QuietWindows.h"

QuietWindows::QuietWindows(std::chrono::milliseconds rest) : rest_(rest) {}

bool QuietWindows::resting(qint64 process, const QString& title, Clock::time_point now) {
    if (title.isEmpty()) {
        return false;
    }
    QMutexLocker lock(&mutex_);
    // Windows that rested long enough (or closed) are forgotten.
    quiet_.removeIf([&](const auto& entry) { return now - entry.value() >= rest_; });
    return quiet_.contains({process, title});
}

void QuietWindows::walked(qint64 process, const QString& title, bool meeting,
                          Clock::time_point now) {
    if (title.isEmpty()) {
        return;
    }
    QMutexLocker lock(&mutex_);
    if (meeting) {
        quiet_.remove({process, title});
    } else {
        quiet_.insert({process, title}, now);
    }
}
