#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// What the desktop shows while recording: a status item with its launcher badge, and a small
// floating timer panel that stays on top of a display.
class IndicatorSurface {
public:
    virtual ~IndicatorSurface() = default;

    virtual void showStatusItem() = 0;
    virtual void removeStatusItem() = 0;
    virtual void setStatusToolTip(const QString& text) = 0;
    virtual void setBadge(const QString& text) = 0;  // "" removes the badge

    // The connected displays on which the panel can be placed, the main one first; empty when
    // the desktop alone decides where windows go.
    virtual QList<quint32> panelDisplays() = 0;
    // Builds the panel on first use, places it at the top right of `display` (one of
    // `panelDisplays()`) and brings it to the front without taking focus.
    virtual void showPanel(quint32 display) = 0;
    virtual void hidePanel() = 0;
    virtual void setPanelText(const QString& text) = 0;
};
