/*
 * Keeps the state of the status item, badge and panel in plain fields, so a test can check either
 * what is visible now or, through `calls`, the order in which it came about.
 */
#pragma once

#include <QStringList>

#include "platform/IndicatorSurface.h"

// Remembers what is on show, and every call in order.
class FakeIndicatorSurface : public IndicatorSurface {
public:
    void showStatusItem() override {
        statusItem = true;
        calls << QStringLiteral("showStatusItem");
    }
    void removeStatusItem() override {
        statusItem = false;
        // The tool tip goes with the item, so one set earlier doesn't come back when the item is
        // shown again.
        toolTip.clear();
        calls << QStringLiteral("removeStatusItem");
    }
    // Not entered in `calls`, like the panel text, so text updates don't disturb a comparison of
    // the order.
    void setStatusToolTip(const QString& text) override { toolTip = text; }
    void setBadge(const QString& text) override {
        badge = text;
        calls << QStringLiteral("setBadge(%1)").arg(text);
    }
    QList<quint32> panelDisplays() override { return displays; }
    void showPanel(quint32 display) override {
        panelShown = true;
        panelDisplay = display;
        calls << QStringLiteral("showPanel(%1)").arg(display);
    }
    void hidePanel() override {
        // `panelDisplay` and `panelText` keep their last values; only `panelShown` tells whether
        // the panel is up.
        panelShown = false;
        calls << QStringLiteral("hidePanel");
    }
    void setPanelText(const QString& text) override { panelText = text; }

    // The screens of the fake capture: the built-in display (main) and an external one.
    QList<quint32> displays{11, 22};
    bool statusItem = false;
    QString toolTip;
    QString badge;
    bool panelShown = false;
    quint32 panelDisplay = 0;
    QString panelText;
    QStringList calls;
};
