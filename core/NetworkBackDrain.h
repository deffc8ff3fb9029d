#pragma once

#include <QObject>
#include <memory>

class ConnectivityWatch;
class Dededada;

// A queue that the network held back (the last drain ended in a transport error) is drained
// again when the desktop reports the network back, without the user's button.
class NetworkBackDrain : public QObject {
    Q_OBJECT

public:
    // Without `watch` (a desktop that reports nothing) nothing happens.
    NetworkBackDrain(Dededada& model, std::shared_ptr<ConnectivityWatch> watch,
                     QObject* parent = nullptr);

private:
    void online();

    Dededada& model_;
    std::shared_ptr<ConnectivityWatch> watch_;
};
