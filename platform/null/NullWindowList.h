#pragma once

#include "platform/WindowList.h"

// No way to list the desktop's windows: none are seen.
class NullWindowList : public WindowList {
public:
    QList<WindowRecord> windows() override { return {}; }
};
