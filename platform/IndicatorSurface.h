#pragma once

#include <QString>
#include <QtGlobal>

// What the desktop shows while recording: a status item with its launcher badge, and a small
// floating timer panel that stays on top of the recorded display.
class IndicatorSurface {
public:
    virtual ~IndicatorSurface() = default;

    virtual void showStatusItem() = 0;
    virtual void removeStatusItem() = 0;
    virtual void setBadge(const QString& text) = 0;  // "" removes the badge

    // Builds the panel on first use, places it at the top right of `display` (the main screen
    // when that display is not connected) and brings it to the front without taking focus.
    virtual void showPanel(quint32 display) = 0;
    virtual void hidePanel() = 0;
    virtual void setPanelText(const QString& text) = 0;
};
