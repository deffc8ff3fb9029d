#pragma once

#include <QList>
#include <memory>

#include "platform/WindowList.h"

// The windows of several lists of one desktop as one list: on Wayland, the X11 clients that run
// under Xwayland are in its window list and the Wayland clients only on the accessibility bus.
// The lists are taken in the order given; a window that an earlier list already holds (the same
// owner and title) is left out of the later ones.
class CombinedWindowList : public WindowList {
public:
    explicit CombinedWindowList(QList<std::shared_ptr<WindowList>> lists);

    QList<WindowRecord> windows() override;

private:
    QList<std::shared_ptr<WindowList>> lists_;
};
