#pragma once

#include "platform/Screens.h"

// The screens of the windowing system as Qt reports them, identified as the capture does.
class QtScreens : public Screens {
public:
    std::optional<QString> localizedName(quint32 displayID) override;
    QSize pixelSize(quint32 displayID) override;
    QRect frame(quint32 displayID) override;
    quint32 mainDisplayID() override;
};
