#pragma once

#include <QtGlobal>

class QScreen;

// The display identifier of a connected screen: stable while its output stays connected,
// never 0 (0 means "no display chosen").
quint32 displayIdOf(const QScreen* screen);

// The connected screen with that identifier, or nullptr.
QScreen* screenWithId(quint32 displayID);

// The identifier of the desktop's primary screen; 0 without a screen or a GUI application.
quint32 mainDisplayId();
