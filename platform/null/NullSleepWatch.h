#pragma once

#include "platform/SleepWatch.h"

// A system whose sleep is neither announced nor held back: nothing is ever held.
class NullSleepWatch : public SleepWatch {
public:
    void hold() override {}
    void release() override {}
    bool holding() const override { return false; }
};
