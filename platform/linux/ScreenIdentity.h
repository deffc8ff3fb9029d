#pragma once

#include <QtGlobal>

class QScreen;

// The display identifier of a connected screen: stable while its output stays connected,
// never 0 (0 means "no display chosen").
quint32 displayIdOf(const QScreen* screen);

// The connected screen with that identifier, or nullptr.
QScreen* screenWithId(quint32 displayID);
