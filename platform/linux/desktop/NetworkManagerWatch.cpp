/*
 * Turns NetworkManager's state reports into a signal for each arrival at full connectivity.
 */
#include "platform/linux/desktop/NetworkManagerWatch.h"

namespace {

// NM_STATE_CONNECTED_GLOBAL: the network reaches the internet.
constexpr uint connectedGlobal = 70;

}  // namespace

NetworkManagerWatch::NetworkManagerWatch(QDBusConnection bus, QObject* parent)
    : ConnectivityWatch(parent), bus_(std::move(bus)) {
    bus_.connect(QStringLiteral("org.freedesktop.NetworkManager"),
                 QStringLiteral("/org/freedesktop/NetworkManager"),
                 QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("StateChanged"),
                 this, SLOT(stateChanged(uint)));
}

void NetworkManagerWatch::stateChanged(uint state) {
    // Reports of 70, 70 emit once; 70, a lower state, then 70 emit twice. state_ starts at 0, so a
    // first report of 70 emits too.
    const bool back = state == connectedGlobal && state_ != connectedGlobal;
    state_ = state;
    if (back) {
        emit online();
    }
}
