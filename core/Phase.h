#pragma once

#include <QObject>
#include <QString>

// The model's activities. Only `Dededada` moves between them; others ask for the few they may
// hold (`Dededada::enter`).
namespace Phases {
Q_NAMESPACE
enum class Phase {
    idle,
    restoring,
    login,
    logout,
    starting,
    recording,
    stopping,
    preview,
    updating
};
Q_ENUM_NS(Phase)
}  // namespace Phases

using Phase = Phases::Phase;

// The phase's name ("idle", "recording", ...) for logs and test output.
QString phaseName(Phase phase);
