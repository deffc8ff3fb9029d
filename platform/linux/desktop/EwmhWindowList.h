#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/WindowList.h"
#include "platform/linux/desktop/EwmhWindow.h"

class EwmhSession;

// The managed windows of the X11 display through the window manager's EWMH hints, front to
// back. One connection is kept for all calls (opening one costs about a millisecond, and the
// running applications ask for the active window once per window); calls from any thread take
// turns on it, and a broken connection is opened afresh on the next call. Without an X11
// display (a Wayland session without Xwayland) the list is empty.
//
// Layers follow the window type: normal and dialog windows (and untyped ones) are ordinary
// windows (0); utility and toolbar windows float (3), docks, notifications, menus and tooltips
// have the higher layers of such surfaces; desktop windows are left out.
class EwmhWindowList : public WindowList {
public:
    // `display` as for XOpenDisplay; empty for $DISPLAY.
    explicit EwmhWindowList(QByteArray display = {});
    ~EwmhWindowList() override;

    QList<WindowRecord> windows() override;

    // The same windows with their ids and classes.
    QList<EwmhWindow> clientWindows();
    // The process of the window manager's active window, nothing when none or unknown.
    std::optional<qint64> activeProcessID();
    // Where the active window is on the root window (X11 pixels), when there is one.
    std::optional<QRect> activeWindowFrame();

private:
    // The open connection, nothing when the display cannot be reached. Call with the lock held.
    EwmhSession* session();

    QByteArray display_;
    std::mutex mutex_;
    std::unique_ptr<EwmhSession> session_;
};
