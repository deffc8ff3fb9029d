#pragma once

#include <QList>
#include <optional>

#include "platform/MicrophoneSession.h"
#include "platform/PlatformError.h"

// A microphone session that adds what it is told it can and records what was added.
class FakeMicrophoneSession : public MicrophoneSession {
public:
    struct Input : MicrophoneInput {
        CaptureDevice device;
    };

    std::optional<PlatformError> deviceError;
    bool inputAllowed = true;
    bool outputAllowed = true;
    bool starts = true;

    QList<CaptureDevice> inputs;
    std::optional<AudioFormat> outputFormat;
    SampleBufferDelegate* delegate = nullptr;
    SerialQueue* queue = nullptr;
    bool running = false;

    std::shared_ptr<MicrophoneInput> makeInput(const CaptureDevice& device) override {
        if (deviceError) {
            throw *deviceError;
        }
        auto input = std::make_shared<Input>();
        input->device = device;
        return input;
    }
    bool canAddInput(const MicrophoneInput&) override { return inputAllowed; }
    void addInput(std::shared_ptr<MicrophoneInput> input) override {
        inputs << static_cast<Input&>(*input).device;
    }
    bool canAddOutput(const AudioFormat&) override { return outputAllowed; }
    void addOutput(const AudioFormat& format, SampleBufferDelegate* to, SerialQueue* on) override {
        outputFormat = format;
        delegate = to;
        queue = on;
    }
    void startRunning() override { running = starts; }
    void stopRunning() override { running = false; }
    bool isRunning() override { return running; }
};
