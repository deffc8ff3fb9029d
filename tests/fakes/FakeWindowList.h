#pragma once

#include "platform/WindowList.h"

// The desktop's windows as the test lists them.
class FakeWindowList : public WindowList {
public:
    QList<WindowRecord> windows() override { return list; }

    QList<WindowRecord> list;
};
