#pragma once

#include <QWidget>
#include <functional>

#include "platform/Platform.h"
#include "platform/SignalSources.h"

class BoundSwitch;
class Dededada;
class QLabel;
class Settings;

// The "Звонки" page: the meeting detection switches, what detection sees and why it cannot
// read a browser, and the ways to give it access.
class CallsPage : public QWidget {
    Q_OBJECT

public:
    // `note` shows a result on the sheet's note line.
    CallsPage(Dededada& model, Settings& settings, Platform platform, SignalSources signalSources,
              std::function<void(const QString&)> note, QWidget* parent = nullptr);

private:
    void refreshSeen();
    void refreshTabsSwitch();
    void pressAccessibility();
    void startChromeCheck();

    Dededada& model_;
    Settings& settings_;
    Platform platform_;
    SignalSources signalSources_;
    std::function<void(const QString&)> note_;
    BoundSwitch* scanTabs_ = nullptr;
    QLabel* accessNote_ = nullptr;
    QLabel* meetingStatus_ = nullptr;
};
