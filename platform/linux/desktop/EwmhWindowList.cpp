/*
 * Reads the window manager's properties over xcb, turns them into window records, and tells the
 * active window's process and position. A query takes the lock, gets a working connection from
 * session(), and comes back empty when there is none. Listing runs in two passes: clients() gives
 * the ids and ask() sends the property requests for each, then answer() collects the replies. The
 * helpers take the session by reference and do no locking, so they must run while the caller holds
 * the lock.
 */
#include "platform/linux/desktop/EwmhWindowList.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// One connection with the EWMH atoms; closed with the object.
class EwmhSession {
public:
    explicit EwmhSession(const QByteArray& display) {
        connection_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen_);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        // Interning the atoms is a round trip to the server. If it fails, atoms_ stays false and
        // ready() keeps the session from being used.
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
        atoms_ = cookies && xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr);
    }
    ~EwmhSession() {
        if (atoms_) {
            xcb_ewmh_connection_wipe(&ewmh_);
        }
        // xcb_connect returns an object even when connecting failed, and that object must be
        // released too, so this runs in both cases.
        xcb_disconnect(connection_);
    }
    // A copy would wipe the atoms and close the connection a second time.
    EwmhSession(const EwmhSession&) = delete;
    EwmhSession& operator=(const EwmhSession&) = delete;

    // The error is checked again on each call because a connection that worked at first can break
    // later, for instance when the X server goes away.
    bool ready() const { return atoms_ && xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* connection() { return connection_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    int screen() const { return screen_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_ewmh_connection_t ewmh_{};
    // Filled in by xcb_connect from the display string: ":0.1" gives 1. The client list and the
    // active window are read for this screen.
    int screen_ = 0;
    bool atoms_ = false;
};

namespace {

// Layers of the kinds of window the desktop shows, in the order of the desktop's own levels.
constexpr qint64 ordinaryLayer = 0;
constexpr qint64 floatingLayer = 3;
constexpr qint64 dockLayer = 20;
constexpr qint64 notificationLayer = 23;
constexpr qint64 menuLayer = 101;
constexpr qint64 tooltipLayer = 500;
// Desktop windows are left out of the list.
constexpr qint64 desktopLayer = -1;

// Front to back: the stacking list runs from the bottom up; a manager without one gives the
// mapping order.
std::vector<xcb_window_t> clients(EwmhSession& session) {
    xcb_ewmh_get_windows_reply_t reply{};
    std::vector<xcb_window_t> windows;
    xcb_ewmh_connection_t* ewmh = session.ewmh();
    if (xcb_ewmh_get_client_list_stacking_reply(
            ewmh, xcb_ewmh_get_client_list_stacking(ewmh, session.screen()), &reply, nullptr)) {
        // The ids are copied out because reply.windows points into memory that the wipe below
        // frees.
        windows.assign(reply.windows, reply.windows + reply.windows_len);
        // A stacking list of A, B, C has C on top and becomes C, B, A.
        std::reverse(windows.begin(), windows.end());
    } else if (xcb_ewmh_get_client_list_reply(
                   ewmh, xcb_ewmh_get_client_list(ewmh, session.screen()), &reply, nullptr)) {
        windows.assign(reply.windows, reply.windows + reply.windows_len);
    } else {
        return windows;
    }
    xcb_ewmh_get_windows_reply_wipe(&reply);
    return windows;
}

qint64 layerOf(xcb_ewmh_connection_t* ewmh, xcb_atom_t type) {
    // Atom values are handed out by the X server at run time, so the table is built from the
    // session's atoms and cannot be a constant.
    const QHash<xcb_atom_t, qint64> layers{
        {ewmh->_NET_WM_WINDOW_TYPE_NORMAL, ordinaryLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_DIALOG, ordinaryLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_UTILITY, floatingLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_TOOLBAR, floatingLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_SPLASH, floatingLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_DOCK, dockLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_NOTIFICATION, notificationLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_MENU, menuLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU, menuLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_POPUP_MENU, menuLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_COMBO, menuLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_TOOLTIP, tooltipLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_DND, tooltipLayer},
        {ewmh->_NET_WM_WINDOW_TYPE_DESKTOP, desktopLayer},
    };
    // A type missing from the table counts as an ordinary window.
    return layers.value(type, ordinaryLayer);
}

// The requests for one window, all sent before any answer is awaited.
struct Pending {
    // Each cookie stands for a reply still to come and must be claimed exactly once; answer()
    // claims all five.
    xcb_window_t window;
    xcb_get_property_cookie_t type, pid, netName, name, windowClass;
};

// Sends without waiting, so the cost of a listing does not grow by a round trip per property: for
// 30 windows, 150 requests go out before the first reply is read.
Pending ask(EwmhSession& session, xcb_window_t window) {
    xcb_ewmh_connection_t* ewmh = session.ewmh();
    xcb_connection_t* c = session.connection();
    // The protocol counts this length in 32-bit units, so up to 16384 bytes of a property are read
    // and a longer one is cut off.
    constexpr uint32_t longest = 4096;
    return {window,
            xcb_ewmh_get_wm_window_type(ewmh, window),
            xcb_ewmh_get_wm_pid(ewmh, window),
            xcb_ewmh_get_wm_name(ewmh, window),
            xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, longest),
            xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, longest)};
}

// Always gives a layer: a missing property, an empty type list and a window that has closed
// meanwhile all come out as 0.
std::optional<qint64> layerReply(EwmhSession& session, xcb_get_property_cookie_t cookie) {
    xcb_ewmh_get_atoms_reply_t types{};
    if (!xcb_ewmh_get_wm_window_type_reply(session.ewmh(), cookie, &types, nullptr)) {
        return ordinaryLayer;  // an untyped window is a normal one
    }
    // The first type is the one preferred; later ones are fallbacks for older managers.
    const qint64 layer =
        types.atoms_len > 0 ? layerOf(session.ewmh(), types.atoms[0]) : ordinaryLayer;
    xcb_ewmh_get_atoms_reply_wipe(&types);
    return layer;
}

// The client sets this property itself and may leave it out; a pid of 0 is treated as unknown too.
std::optional<qint64> pidReply(EwmhSession& session, xcb_get_property_cookie_t cookie) {
    uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(session.ewmh(), cookie, &pid, nullptr) || pid == 0) {
        return std::nullopt;
    }
    return qint64(pid);
}

std::optional<QString> netNameReply(EwmhSession& session, xcb_get_property_cookie_t cookie) {
    xcb_ewmh_get_utf8_strings_reply_t name{};
    if (!xcb_ewmh_get_wm_name_reply(session.ewmh(), cookie, &name, nullptr)) {
        return std::nullopt;
    }
    // The length is passed explicitly because the property's text need not end in a null byte.
    QString text = QString::fromUtf8(name.strings, qsizetype(name.strings_len));
    xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    return text;
}

// The raw bytes of a property, nothing when absent.
std::optional<QByteArray> bytesReply(EwmhSession& session, xcb_get_property_cookie_t cookie,
                                     xcb_atom_t* type = nullptr) {
    // xcb allocates replies with malloc, so they are released with free and not delete.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(session.connection(), cookie, nullptr), &std::free);
    // An absent property still gets a reply, with type NONE. Format 8 means plain bytes; 16- or
    // 32-bit items are not text and are refused.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) {
        return std::nullopt;
    }
    if (type) {
        *type = reply->type;
    }
    // QByteArray copies the bytes, so the result outlives the reply freed on return.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// WM_NAME is Latin-1 text unless the client says it is UTF-8.
std::optional<QString> nameReply(EwmhSession& session, xcb_get_property_cookie_t cookie) {
    xcb_atom_t type = XCB_ATOM_NONE;
    const auto bytes = bytesReply(session, cookie, &type);
    if (!bytes) {
        return std::nullopt;
    }
    return type == session.ewmh()->UTF8_STRING ? QString::fromUtf8(*bytes)
                                               : QString::fromLatin1(*bytes);
}

// Waits for the replies to one ask(). A window that closed in between still yields an entry, with
// its id, layer 0, no process and no name.
EwmhWindow answer(EwmhSession& session, const Pending& pending) {
    EwmhWindow window;
    window.id = pending.window;
    window.record.layer = layerReply(session, pending.type);
    window.record.ownerPID = pidReply(session, pending.pid);
    const auto netName = netNameReply(session, pending.netName);
    const auto name = nameReply(session, pending.name);
    // Chosen by presence, not by content: WM_NAME is used when the _NET_WM_NAME reply gives
    // nothing at all.
    window.record.name = netName ? netName : name;
    // "instance\0class\0"
    const QList<QByteArray> names =
        bytesReply(session, pending.windowClass).value_or(QByteArray()).split('\0');
    // "term\0Term\0" splits into "term", "Term" and an empty third piece. value() returns an empty
    // array past the end, so a window without WM_CLASS gets two empty strings.
    window.instance = QString::fromLocal8Bit(names.value(0));
    window.className = QString::fromLocal8Bit(names.value(1));
    return window;
}

}  // namespace

EwmhWindowList::EwmhWindowList(QByteArray display) : display_(std::move(display)) {}

// Defined here, where EwmhSession is a complete type, because the unique_ptr member needs that to
// delete it.
EwmhWindowList::~EwmhWindowList() = default;

// A session that failed to open is kept but not handed out, and the next call tries again.
// Replacing a session destroys the old one, so a returned pointer must not be used after the lock
// is released.
EwmhSession* EwmhWindowList::session() {
    if (!session_ || !session_->ready()) {
        session_ = std::make_unique<EwmhSession>(display_);
    }
    return session_->ready() ? session_.get() : nullptr;
}

// Takes no lock of its own: clientWindows() takes it, and locking the non-recursive mutex twice on
// one thread would deadlock.
QList<WindowRecord> EwmhWindowList::windows() {
    QList<WindowRecord> records;
    for (const EwmhWindow& window : clientWindows()) {
        records.append(window.record);
    }
    return records;
}

QList<EwmhWindow> EwmhWindowList::clientWindows() {
    const std::lock_guard lock(mutex_);
    QList<EwmhWindow> windows;
    EwmhSession* open = session();
    if (!open) {
        return windows;
    }
    EwmhSession& session = *open;
    // Both loops keep the order of clients(), so the result stays front to back.
    std::vector<Pending> pending;
    for (const xcb_window_t window : clients(session)) {
        pending.push_back(ask(session, window));
    }
    for (const Pending& request : pending) {
        EwmhWindow window = answer(session, request);
        // Desktop windows can be dropped only at this point, since the layer is not known until
        // the reply is in.
        if (window.record.layer != desktopLayer) {
            windows.append(std::move(window));
        }
    }
    return windows;
}

namespace {

// A window manager may report window 0 when nothing is active, so a successful reply alone is not
// enough.
std::optional<xcb_window_t> activeWindow(EwmhSession& session) {
    xcb_window_t active = XCB_WINDOW_NONE;
    xcb_ewmh_connection_t* ewmh = session.ewmh();
    if (!xcb_ewmh_get_active_window_reply(ewmh, xcb_ewmh_get_active_window(ewmh, session.screen()),
                                          &active, nullptr) ||
        active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return active;
}

}  // namespace

// Asks about the active window directly instead of going through the client list. If that window
// closes between the two requests, the result is nothing.
std::optional<qint64> EwmhWindowList::activeProcessID() {
    const std::lock_guard lock(mutex_);
    EwmhSession* open = session();
    const std::optional<xcb_window_t> active = open ? activeWindow(*open) : std::nullopt;
    if (!active) {
        return std::nullopt;
    }
    return pidReply(*open, xcb_ewmh_get_wm_pid(open->ewmh(), *active));
}

std::optional<QRect> EwmhWindowList::activeWindowFrame() {
    const std::lock_guard lock(mutex_);
    EwmhSession* open = session();
    const std::optional<xcb_window_t> active = open ? activeWindow(*open) : std::nullopt;
    if (!active) {
        return std::nullopt;
    }
    xcb_connection_t* connection = open->ewmh()->connection;
    // Supplies the size and the root window's id; its x and y are left unused.
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *active), nullptr),
        &std::free);
    if (!geometry) {
        return std::nullopt;
    }
    // The window's own position is relative to its frame; where it is on the root is asked.
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, *active, geometry->root, 0, 0),
            nullptr),
        &std::free);
    if (!origin) {
        return std::nullopt;
    }
    // For a client at (0, 30) inside a frame at (100, 200), the translated origin is (100, 230).
    // The size is the client's own, without the frame.
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}
