#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

namespace test {

// Returns once every timer of this thread that is due now has fired and what it posted has
// been delivered. Timers fire in the order of their due times, and one started now with no
// delay is due after all of them: when it fires, they have.
inline bool letDueTimersFire(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QTimer last;
    last.setSingleShot(true);
    bool fired = false;
    QObject::connect(&last, &QTimer::timeout, [&fired] { fired = true; });
    last.start(0);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.start(limit);
    while (!fired && giveUp.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::sendPostedEvents();
    return fired;
}

}  // namespace test
