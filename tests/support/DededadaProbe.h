#pragma once

#include <exception>
#include <ostream>

#include "core/Dededada.h"
#include "core/Phase.h"

// Reaches into the model where a test must put it in a state that only its own flows reach.
class DededadaProbe {
public:
    static void setPhase(Dededada& model, Phase phase) { model.setPhase(phase); }
    static void report(Dededada& model, const std::exception_ptr& error) { model.report(error); }
};

namespace Phases {
inline void PrintTo(Phase phase, std::ostream* out) {
    *out << phaseName(phase).toStdString();
}
}  // namespace Phases
