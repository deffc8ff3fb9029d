#pragma once

#include <QString>

// The model's activities; other parts compare `Dededada::phase()` against these texts.
namespace Phase {
inline const QString idle = QStringLiteral("idle");
inline const QString restoring = QStringLiteral("restoring");
inline const QString login = QStringLiteral("login");
inline const QString logout = QStringLiteral("logout");
inline const QString starting = QStringLiteral("starting");
inline const QString recording = QStringLiteral("recording");
inline const QString stopping = QStringLiteral("stopping");
inline const QString preview = QStringLiteral("preview");
inline const QString updating = QStringLiteral("updating");
}  // namespace Phase
