#pragma once

#include <QPointer>
#include <algorithm>
#include <coroutine>
#include <functional>
#include <vector>

#include "platform/LoopClock.h"

// Virtual time that the test moves on: sleeping coroutines and timers wake in deadline order
// (ties in the order they were set) only when `advance` passes their deadline, and after each
// wake `settle` lets the woken work run up to its next sleep.
class ManualLoopClock : public LoopClock {
public:
    Clock::time_point now() override { return now_; }

    QCoro::Task<void> sleep(std::chrono::milliseconds delay) override {
        co_await Wake{this, now_ + delay};
    }

    void after(std::chrono::milliseconds delay, QObject* context,
               std::function<void()> action) override {
        events_.push_back({now_ + delay, order_++, {}, context, std::move(action)});
    }

    // Moves the time on by `step`, waking everything due on the way.
    void advance(std::chrono::milliseconds step, const std::function<void()>& settle) {
        const Clock::time_point target = now_ + step;
        while (true) {
            auto due = std::min_element(events_.begin(), events_.end(), earlier);
            if (due == events_.end() || due->deadline > target) {
                break;
            }
            Event event = std::move(*due);
            events_.erase(due);
            now_ = event.deadline;
            if (event.sleeper) {
                event.sleeper.resume();
            } else if (event.context) {
                event.action();
            }
            settle();
        }
        now_ = target;
    }

    // Coroutines asleep now.
    int sleepers() const {
        return int(std::count_if(events_.begin(), events_.end(),
                                 [](const Event& event) { return bool(event.sleeper); }));
    }

private:
    struct Event {
        Clock::time_point deadline;
        quint64 order = 0;
        std::coroutine_handle<> sleeper;
        QPointer<QObject> context;
        std::function<void()> action;
    };

    struct Wake {
        ManualLoopClock* clock;
        Clock::time_point deadline;
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            clock->events_.push_back({deadline, clock->order_++, handle, {}, {}});
        }
        void await_resume() const {}
    };

    static bool earlier(const Event& a, const Event& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    }

    Clock::time_point now_{};
    quint64 order_ = 0;
    std::vector<Event> events_;
};
