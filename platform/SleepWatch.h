#pragma once

#include <QObject>

// The system's sleep: told before it sleeps and after it wakes, and held back for a short while
// (as long as the system allows) while something must be finished first.
class SleepWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Holds the next sleep back until `release`; holding twice is holding once.
    virtual void hold() = 0;
    virtual void release() = 0;
    virtual bool holding() const = 0;

signals:
    // The system is about to sleep: what is held for is finished now, then released.
    void sleeping();
    void woke();
};
