#pragma once

#include <QPointer>

#include "core/Phase.h"

class Dededada;

// A phase held by someone other than the model (the sound check's "preview", the update's
// "updating"). The model goes back to "idle" when the lease ends, on every way out, unless it
// has moved on by itself. An empty lease was refused: the model was busy.
class PhaseLease {
public:
    PhaseLease() = default;
    PhaseLease(const PhaseLease&) = delete;
    PhaseLease& operator=(const PhaseLease&) = delete;
    PhaseLease(PhaseLease&& other) noexcept;
    PhaseLease& operator=(PhaseLease&& other) noexcept;
    ~PhaseLease();

    explicit operator bool() const { return held_; }
    // Ends the lease now.
    void release();

private:
    friend class Dededada;
    PhaseLease(Dededada* model, Phase phase) : model_(model), phase_(phase), held_(true) {}

    QPointer<Dededada> model_;
    Phase phase_ = Phase::idle;
    bool held_ = false;
};
