#pragma once

#include "platform/AudioDevices.h"

// No sound server: known at once to offer no microphone and no output.
class NullAudioDevices : public AudioDevices {
public:
    bool ready() override { return true; }
    QList<CaptureDevice> inputDevices() override { return {}; }
    QString defaultInput() override { return {}; }
    QString defaultOutputName() override { return {}; }
};
