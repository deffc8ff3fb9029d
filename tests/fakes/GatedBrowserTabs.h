#pragma once

#include <condition_variable>
#include <mutex>

#include "fakes/FakeBrowserTabs.h"

// Tab reads that can be held at the gate: the next read blocks (with the answer it was asked
// with) until the test opens it again.
class GatedBrowserTabs : public FakeBrowserTabs {
public:
    QList<QStringList> browserTabs(qint32 processID, bool safari, bool background,
                                   qint64& status) override {
        const QList<QStringList> answer =
            FakeBrowserTabs::browserTabs(processID, safari, background, status);
        std::unique_lock lock(mutex_);
        if (holdNext_) {
            holdNext_ = false;
            ++waiting_;
            opened_.wait(lock, [this] { return !closed_; });
            --waiting_;
        }
        return answer;
    }

    void holdNextRead() {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        opened_.notify_all();
    }
    // Reads held at the closed gate. Once opened none is: a released read is busy from then on,
    // even before its thread has woken (on a loaded machine that can take a while).
    int waiting() {
        std::lock_guard lock(mutex_);
        return closed_ ? waiting_ : 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool holdNext_ = false;
    bool closed_ = false;
    int waiting_ = 0;
};
