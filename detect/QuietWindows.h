#pragma once

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QString>
#include <chrono>

// Browser windows whose last walk of the accessibility tree found no meeting, by process and
// title. Walking a browser's interface costs hundreds of requests to the browser, and a window
// that shows the same page as a moment ago still shows no meeting; it is walked again when its
// title changes (another tab or page) or once it has rested for `rest`. Windows that hold a
// meeting are never rested. Shared between passes on any thread.
class QuietWindows {
public:
    using Clock = std::chrono::steady_clock;

    explicit QuietWindows(std::chrono::milliseconds rest = std::chrono::seconds(10));

    // True when the window of `process` titled `title` was walked less than `rest` before
    // `now` and held no meeting then. A window without a title is always walked.
    bool resting(qint64 process, const QString& title, Clock::time_point now);
    // What the walk at `now` found.
    void walked(qint64 process, const QString& title, bool meeting, Clock::time_point now);

private:
    using Key = QPair<qint64, QString>;

    const std::chrono::milliseconds rest_;
    QMutex mutex_;
    QHash<Key, Clock::time_point> quiet_;  // when each was last walked and found empty
};
