#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <chrono>
#include <tuple>

// Browser windows whose last walk of the accessibility tree found no meeting, by process, place
// in the application's window list and title. Walking a browser's interface costs requests to
// the browser, and a window that shows the same page as a moment ago still shows no meeting; it
// is walked again when its title changes (another tab or page) or once it has rested for `rest`.
// Windows that hold a meeting, or whose walk was cut short, are never rested. Browsers also keep
// untitled frames (popups without a page); they rest the same way. Shared between passes on any
// thread.
class QuietWindows {
public:
    using Clock = std::chrono::steady_clock;

    struct Window {
        qint64 process = 0;
        qsizetype place = 0;  // in the application's list of windows
        QString title;

        bool operator==(const Window&) const = default;
    };

    explicit QuietWindows(std::chrono::milliseconds rest = std::chrono::seconds(10));

    // True when `window` was walked less than `rest` before `now` and held no meeting then.
    bool resting(const Window& window, Clock::time_point now);
    // What the walk at `now` found: a window rests only when it was read to the end and
    // showed no meeting, else it is `unsettled`.
    void walked(const Window& window, bool unsettled, Clock::time_point now);

private:
    const std::chrono::milliseconds rest_;
    QMutex mutex_;
    QHash<Window, Clock::time_point> quiet_;  // when each was last walked and found empty
};

inline size_t qHash(const QuietWindows::Window& window, size_t seed = 0) {
    return qHashMulti(seed, window.process, window.place, window.title);
}
