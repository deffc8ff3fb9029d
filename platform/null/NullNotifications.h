#pragma once

#include "platform/Notifications.h"

// A desktop with no place for notices outside the window.
class NullNotifications : public Notifications {
public:
    void show(const QString&, const QString&) override {}
};
