#pragma once

#include <memory>

#include "platform/IndicatorSurface.h"

class QSystemTrayIcon;
class TimerPanel;

// The recording marks on a Linux desktop: a tray icon, the launcher entry's badge (where the
// desktop has one) and the timer panel. Widgets are built lazily, after the application exists.
class DesktopIndicatorSurface : public IndicatorSurface {
public:
    DesktopIndicatorSurface();
    ~DesktopIndicatorSurface() override;

    void showStatusItem() override;
    void removeStatusItem() override;
    void setStatusToolTip(const QString& text) override;
    void setBadge(const QString& text) override;
    QList<quint32> panelDisplays() override;
    void showPanel(quint32 display) override;
    void hidePanel() override;
    void setPanelText(const QString& text) override;

private:
    TimerPanel& panel();

    std::unique_ptr<QSystemTrayIcon> item_;
    std::unique_ptr<TimerPanel> panel_;
};
