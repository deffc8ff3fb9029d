#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/DisplayLabel.h"
#include "platform/Platform.h"

class Dededada;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class Screens;
class SoundCheck;

// The "Устройства" page: what to record (the monitor, the microphone, the computer's sound,
// the display choice every time) and the sound check with its two meters.
class DevicesPage : public QWidget {
    Q_OBJECT

public:
    DevicesPage(Dededada& model, Platform platform, std::shared_ptr<Screens> screens,
                SoundCheck& check, QWidget* parent = nullptr);
    ~DevicesPage() override;

    // Shows the selected display's name on that display for 2 s.
    void identify();
    DisplayLabel* overlay() const { return overlay_; }
    void closeOverlay();

signals:
    // The device list should be read again (the button under the lists).
    void reloadRequested();

private:
    QWidget* buildRecordChoice();
    QWidget* buildSoundCheck();
    void connectModel();

    void refreshMonitors();
    void refreshMicrophones();
    void chooseMicrophone(int index);
    void refreshSystemAudio();
    void refreshEnabled();
    void refreshSoundCheck();

    Dededada& model_;
    Platform platform_;
    std::shared_ptr<Screens> screens_;
    SoundCheck& check_;
    QPointer<DisplayLabel> overlay_;

    QWidget* recordChoice_ = nullptr;
    QComboBox* monitor_ = nullptr;
    QAbstractButton* identifyButton_ = nullptr;
    QComboBox* microphone_ = nullptr;
    QComboBox* systemAudio_ = nullptr;
    QCheckBox* alwaysChoose_ = nullptr;
    QProgressBar* micBar_ = nullptr;
    QProgressBar* sysBar_ = nullptr;
    QLabel* micState_ = nullptr;
    QLabel* sysState_ = nullptr;
    QAbstractButton* checkButton_ = nullptr;
};
