#pragma once

#include "platform/AudioDevices.h"

class FakeAudioDevices : public AudioDevices {
public:
    QList<CaptureDevice> inputDevices() override { return devices; }
    QString defaultInput() override { return defaultDevice; }

    QList<CaptureDevice> devices;
    QString defaultDevice;
};
