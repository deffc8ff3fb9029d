#pragma once

#include <QDBusConnection>

#include "platform/ConnectivityWatch.h"

// NetworkManager's state on the system bus (StateChanged): `online` when it reaches full
// connectivity from any lower state.
class NetworkManagerWatch : public ConnectivityWatch {
    Q_OBJECT

public:
    explicit NetworkManagerWatch(QDBusConnection bus = QDBusConnection::systemBus(),
                                 QObject* parent = nullptr);

private slots:
    void stateChanged(uint state);

private:
    QDBusConnection bus_;
    uint state_ = 0;
};
