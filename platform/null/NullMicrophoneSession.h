#pragma once

#include "platform/MicrophoneSession.h"

// No way to capture a microphone: no device can be opened, so nothing ever runs.
class NullMicrophoneSession : public MicrophoneSession {
public:
    std::shared_ptr<MicrophoneInput> makeInput(const CaptureDevice& device) override;
    bool canAddInput(const MicrophoneInput&) override { return false; }
    void addInput(std::shared_ptr<MicrophoneInput>) override {}
    bool canAddOutput(const AudioFormat&) override { return false; }
    void addOutput(const AudioFormat&, SampleBufferDelegate*, SerialQueue*) override {}
    void startRunning() override {}
    void stopRunning() override {}
    bool isRunning() override { return false; }
};
