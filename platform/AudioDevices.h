#pragma once

#include "platform/CaptureDevice.h"

// The sound server's audio inputs (microphones), monitors of outputs excluded, and the name of
// its default output.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    // Empty when no sound server answers: such a machine has no microphone to offer.
    virtual QList<CaptureDevice> inputDevices() = 0;
    // The `uniqueID` of the default input, "" when unknown.
    virtual QString defaultInput() = 0;
    // The name people know the default output by (the speakers), "" when unknown.
    virtual QString defaultOutputName() = 0;
};
