#pragma once

#include <QString>

#include "platform/WindowList.h"

// A top-level window as the X11 window manager lists it: the record the meeting signals use,
// and the window's id and WM_CLASS, which name its application where the process cannot.
struct EwmhWindow {
    quint32 id = 0;
    WindowRecord record;
    QString instance;   // WM_CLASS instance name
    QString className;  // WM_CLASS class name

    bool operator==(const EwmhWindow&) const = default;
};
