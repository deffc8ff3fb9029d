#pragma once

#include "platform/LoginStart.h"

// The desktop's start at log-in as a flag.
class FakeLoginStart : public LoginStart {
public:
    bool enabled() const override { return on; }
    bool enable() override { return on = true; }
    bool disable() override { return !(on = false); }

    bool on = false;
};
