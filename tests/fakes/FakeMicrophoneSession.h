/*
 * Stands in for the microphone session: the flags decide which setup steps succeed, the fields
 * keep what was added, and `play` sends sound along the same path of queue and delegate.
 * `addOutput` must come before `play`, because it supplies both.
 */
#pragma once

#include <QList>
#include <optional>

#include "platform/MicrophoneSession.h"
#include "platform/base/PlatformError.h"
#include "platform/base/SerialQueue.h"

// A microphone session that adds what it is told it can and records what was added.
class FakeMicrophoneSession : public MicrophoneSession {
public:
    // Carries the device from `makeInput` to `addInput`.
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
        // The cast is unchecked, so the input must come from this class's `makeInput`.
        inputs << static_cast<Input&>(*input).device;
    }
    bool canAddOutput(const AudioFormat&) override { return outputAllowed; }
    void addOutput(const AudioFormat& format, SampleBufferDelegate* to, SerialQueue* on) override {
        outputFormat = format;
        delegate = to;
        queue = on;
    }
    // A failed start throws nothing; it shows only in `isRunning` staying false.
    void startRunning() override { running = starts; }
    void stopRunning() override { running = false; }
    bool isRunning() override { return running; }

    // Hands a buffer of one constant sample value to the output, as the capture thread would.
    void play(float value) {
        SampleBuffer buffer;
        buffer.format = AudioFormat{AudioFormat::Sample::float32, 1, true};
        buffer.frames = 64;
        const QList<float> samples(64, value);
        // The bytes are copied out of `samples`, which ends with this call: 64 floats of 4 bytes
        // give 256.
        buffer.data = QByteArray(reinterpret_cast<const char*>(samples.constData()),
                                 samples.size() * qsizetype(sizeof(float)));
        // Delegate and buffer are captured by value, so a later `addOutput` doesn't redirect a
        // buffer already queued.
        queue->post([to = delegate, buffer] { to->captureOutput(buffer); });
    }
};
