#pragma once

#include <memory>

#include "platform/CaptureDevice.h"
#include "platform/SampleBuffer.h"

class SerialQueue;

// A microphone's side of a capture session, made by `MicrophoneSession::makeInput`.
class MicrophoneInput {
public:
    virtual ~MicrophoneInput() = default;
};

// Captures one microphone and hands its buffers to a delegate; records nothing.
class MicrophoneSession {
public:
    virtual ~MicrophoneSession() = default;

    // The input for `device`; throws PlatformError when the device cannot be used.
    virtual std::shared_ptr<MicrophoneInput> makeInput(const CaptureDevice& device) = 0;
    virtual bool canAddInput(const MicrophoneInput& input) = 0;
    virtual void addInput(std::shared_ptr<MicrophoneInput> input) = 0;
    // An output that delivers the samples in `format` to `delegate` on `queue`.
    virtual bool canAddOutput(const AudioFormat& format) = 0;
    virtual void addOutput(const AudioFormat& format, SampleBufferDelegate* delegate,
                           SerialQueue* queue) = 0;

    // Both block while the device opens or closes: call them off the window's thread.
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
    virtual bool isRunning() = 0;
};
