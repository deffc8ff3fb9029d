#include "platform/base/SteadyLoopClock.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

LoopClock::Clock::time_point SteadyLoopClock::now() {
    return Clock::now();
}

QCoro::Task<void> SteadyLoopClock::sleep(std::chrono::milliseconds delay) {
    // A timer of the coroutine's own, precise: the loops' pace has no tolerance. It lives in
    // the frame, so the clock may be gone by the time it fires.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await qCoro(&timer, &QTimer::timeout);
}

void SteadyLoopClock::after(std::chrono::milliseconds delay, QObject* context,
                            std::function<void()> action) {
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(action));
}
