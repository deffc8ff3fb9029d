#pragma once

#include "platform/LoginStart.h"

// A desktop with no start at log-in: never on, and neither change is made.
class NullLoginStart : public LoginStart {
public:
    bool enabled() const override { return false; }
    bool enable() override { return false; }
    bool disable() override { return false; }
};
