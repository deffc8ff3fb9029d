#pragma once

#include "platform/AccessibilityTree.h"

// No accessibility interface: this process may read no tree, and no process exposes one.
class NullAccessibilityTree : public AccessibilityTree {
public:
    bool trusted() override { return false; }
    std::shared_ptr<AccessibleElement> application(qint64, std::chrono::milliseconds) override {
        return nullptr;
    }
};
