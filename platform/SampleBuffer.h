#pragma once

#include <QByteArray>
#include <optional>

// How a capture lays out its audio samples.
struct AudioFormat {
    enum class Sample { float32, int16, int32, other };
    Sample sample = Sample::other;
    int channels = 0;
    // All channels of a frame side by side; otherwise one block of samples per channel.
    bool interleaved = true;

    bool operator==(const AudioFormat&) const = default;
};

// One buffer of audio samples as a capture delivers it.
struct SampleBuffer {
    std::optional<AudioFormat> format;  // nothing when the capture described none
    qint64 frames = 0;                  // samples per channel
    QByteArray data;
};

// What a capture stream puts out, numbered as the capture platform numbers its outputs.
enum class StreamOutputType { screen = 0, audio = 1, microphone = 2 };

// Takes a capture's sample buffers, on the queue the capture was given for them.
class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate() = default;

    // A buffer from a microphone session.
    virtual void captureOutput(const SampleBuffer& buffer) = 0;
    // A buffer from a screen-capture stream's output of `type`.
    virtual void stream(const SampleBuffer& buffer, StreamOutputType type) = 0;
};
