#pragma once

#include "platform/Alerts.h"

// Alerts as application-modal message boxes, buttons kept in the given order.
class MessageBoxAlerts : public Alerts {
public:
    QCoro::Task<int> run(Alert alert) override;
};
