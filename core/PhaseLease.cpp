#include "core/PhaseLease.h"

#include <utility>

#include "core/Dededada.h"

PhaseLease::PhaseLease(PhaseLease&& other) noexcept
    : model_(std::move(other.model_)),
      phase_(other.phase_),
      held_(std::exchange(other.held_, false)) {}

PhaseLease& PhaseLease::operator=(PhaseLease&& other) noexcept {
    if (this != &other) {
        release();
        model_ = std::move(other.model_);
        phase_ = other.phase_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

PhaseLease::~PhaseLease() {
    release();
}

void PhaseLease::release() {
    if (!std::exchange(held_, false)) {
        return;
    }
    if (model_) {
        model_->leave(phase_);
    }
}
