#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QByteArray>
#include <QString>
#include <optional>

// Top-level windows made by a test on the X display, with the hints an application sets. Each
// window lives as long as this object's connection.
class X11TestWindows {
public:
    using WindowType = xcb_atom_t xcb_ewmh_connection_t::*;

    // Hints set one by one: Hints().title("Zoom Meeting").pid(42).
    struct Hints {
        std::optional<QString> netName;   // _NET_WM_NAME (UTF-8)
        std::optional<QString> name;      // WM_NAME (Latin-1)
        std::optional<qint64> processID;  // _NET_WM_PID
        QByteArray instance;              // WM_CLASS, left out when both are empty
        QByteArray className;
        WindowType type = nullptr;  // _NET_WM_WINDOW_TYPE

        Hints& title(const QString& text) {
            netName = text;
            return *this;
        }
        Hints& legacyTitle(const QString& text) {
            name = text;
            return *this;
        }
        Hints& pid(qint64 id) {
            processID = id;
            return *this;
        }
        Hints& windowClass(const QByteArray& instanceName, const QByteArray& classText) {
            instance = instanceName;
            className = classText;
            return *this;
        }
        Hints& kind(WindowType windowType) {
            type = windowType;
            return *this;
        }
    };

    X11TestWindows() {
        connection_ = xcb_connect(nullptr, &screen_);
        if (xcb_connection_has_error(connection_) == 0) {
            ready_ = xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_, &ewmh_),
                                                 nullptr) != 0;
        }
    }
    ~X11TestWindows() {
        if (ready_) {
            xcb_ewmh_connection_wipe(&ewmh_);
        }
        xcb_disconnect(connection_);
    }
    X11TestWindows(const X11TestWindows&) = delete;
    X11TestWindows& operator=(const X11TestWindows&) = delete;

    bool ready() const { return ready_; }

    // Makes and maps a window with these hints.
    xcb_window_t create(const Hints& hints) {
        const xcb_screen_t* screen = ewmh_.screens[screen_];
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 320, 200,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (hints.netName) {
            const QByteArray text = hints.netName->toUtf8();
            xcb_ewmh_set_wm_name(&ewmh_, window, text.size(), text.constData());
        }
        if (hints.name) {
            setText(window, XCB_ATOM_WM_NAME, hints.name->toLatin1());
        }
        if (hints.processID) {
            xcb_ewmh_set_wm_pid(&ewmh_, window, uint32_t(*hints.processID));
        }
        if (!hints.instance.isEmpty() || !hints.className.isEmpty()) {
            setText(window, XCB_ATOM_WM_CLASS, hints.instance + '\0' + hints.className + '\0');
        }
        if (hints.type) {
            xcb_atom_t type = ewmh_.*hints.type;
            xcb_ewmh_set_wm_window_type(&ewmh_, window, 1, &type);
        }
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        return window;
    }

    // Asks the window manager to focus the window, as a pager would.
    void activate(xcb_window_t window) {
        xcb_ewmh_request_change_active_window(&ewmh_, screen_, window,
                                              XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                              XCB_WINDOW_NONE);
        xcb_flush(connection_);
    }

    // Asks the window manager to move the window's client area to (x, y), as a pager would.
    void move(xcb_window_t window, int x, int y) {
        xcb_ewmh_request_moveresize_window(
            &ewmh_, screen_, window, XCB_GRAVITY_STATIC, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
            xcb_ewmh_moveresize_window_opt_flags_t(XCB_EWMH_MOVERESIZE_WINDOW_X |
                                                   XCB_EWMH_MOVERESIZE_WINDOW_Y),
            uint32_t(x), uint32_t(y), 0, 0);
        xcb_flush(connection_);
    }

private:
    void setText(xcb_window_t window, xcb_atom_t property, const QByteArray& text) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING,
                            8, text.size(), text.constData());
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    int screen_ = 0;
    bool ready_ = false;
};
