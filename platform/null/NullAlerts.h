#pragma once

#include "platform/Alerts.h"

// Nobody to ask: every alert is answered as if dismissed, by the button that Escape presses
// (-1, closed otherwise, where it has none). Nothing is ever agreed to on the user's behalf.
class NullAlerts : public Alerts {
public:
    QCoro::Task<int> run(Alert alert) override;
};
