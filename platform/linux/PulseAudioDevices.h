#pragma once

#include "platform/AudioDevices.h"

// Audio inputs and the default output of the PulseAudio or PipeWire sound server, read through
// libpulse introspection.
class PulseAudioDevices : public AudioDevices {
public:
    QList<CaptureDevice> inputDevices() override;
    QString defaultInput() override;
    QString defaultOutputName() override;
};
