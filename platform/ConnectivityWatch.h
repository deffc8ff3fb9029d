#pragma once

#include <QObject>

// The desktop's word on the network: `online` each time full connectivity comes back.
class ConnectivityWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void online();
};
