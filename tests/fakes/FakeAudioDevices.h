#pragma once

#include "platform/AudioDevices.h"

class FakeAudioDevices : public AudioDevices {
public:
    QList<CaptureDevice> inputDevices() override { return devices; }
    QString defaultInput() override { return defaultDevice; }
    QString defaultOutputName() override { return outputName; }

    QList<CaptureDevice> devices;
    QString defaultDevice;
    QString outputName;
};
