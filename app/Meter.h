#pragma once

#include <QHash>
#include <functional>
#include <memory>

#include "platform/CaptureDevice.h"
#include "platform/SampleBuffer.h"

class MicrophoneSession;
class SerialQueue;

// Samples copied out of a capture's buffer: what the level is computed from.
struct PcmBuffer {
    AudioFormat format;
    qint64 frameLength = 0;
    QByteArray data;
};

// Turns audio sample buffers into one loudness number between 0 and 1 per source, at most one
// every 80 ms each. Buffers arrive on one serial queue; `show` is called on it.
class Meter : public SampleBufferDelegate {
public:
    using Show = std::function<void(StreamOutputType kind, float level)>;
    // Seconds since some fixed moment, never going back.
    using Clock = std::function<double()>;

    explicit Meter(Show show, Clock uptime = {});

    // Adds `device` to `session` with an output of 32-bit float samples delivered to this meter
    // on `queue`. Throws the platform's error for an unusable device, RecorderError otherwise.
    void attachMicrophone(const CaptureDevice& device, MicrophoneSession& session,
                          SerialQueue* queue);

    void captureOutput(const SampleBuffer& buffer) override;
    void stream(const SampleBuffer& buffer, StreamOutputType type) override;

    // The peak of every channel's samples on a square-root curve, capped at 1; NaN is ignored.
    static float level(const PcmBuffer& buffer);

private:
    void ingest(const SampleBuffer& buffer, StreamOutputType kind);

    Show show_;
    Clock uptime_;
    QHash<StreamOutputType, double> last_;
};
