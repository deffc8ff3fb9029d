#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

#include "platform/WindowList.h"
#include "platform/linux/EwmhWindow.h"

// The managed windows of the X11 display through the window manager's EWMH hints, front to
// back. Each call opens a connection of its own, so any thread may call it. Without an X11
// display (a Wayland session without Xwayland) the list is empty.
//
// Layers follow the window type: normal and dialog windows (and untyped ones) are ordinary
// windows (0); utility and toolbar windows float (3), docks, notifications, menus and tooltips
// have the higher layers of such surfaces; desktop windows are left out.
class EwmhWindowList : public WindowList {
public:
    // `display` as for XOpenDisplay; empty for $DISPLAY.
    explicit EwmhWindowList(QByteArray display = {});

    QList<WindowRecord> windows() override;

    // The same windows with their ids and classes.
    QList<EwmhWindow> clientWindows();
    // The process of the window manager's active window, nothing when none or unknown.
    std::optional<qint64> activeProcessID();

private:
    QByteArray display_;
};
