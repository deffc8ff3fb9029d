#pragma once

#include <QObject>
#include <memory>

class Dededada;
class SleepWatch;

// A recording is finished and queued before the machine sleeps: the sleep is held back only
// while one runs (or is being saved), and the queue is drained again after the wake.
class SleepGuard : public QObject {
    Q_OBJECT

public:
    // Without `watch` (a system that tells nothing) nothing happens.
    SleepGuard(Dededada& model, std::shared_ptr<SleepWatch> watch, QObject* parent = nullptr);

private:
    void phaseChanged();
    void sleeping();
    void woke();

    Dededada& model_;
    std::shared_ptr<SleepWatch> watch_;
};
