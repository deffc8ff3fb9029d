#pragma once

#include "platform/AudioDevices.h"

// Set the fields, then `emit changed()` as the sound server's subscription would.
class FakeAudioDevices : public AudioDevices {
public:
    bool ready() override { return answered; }
    QList<CaptureDevice> inputDevices() override { return devices; }
    QString defaultInput() override { return defaultDevice; }
    QString defaultOutputName() override { return outputName; }

    bool answered = true;
    QList<CaptureDevice> devices;
    QString defaultDevice;
    QString outputName;
};
