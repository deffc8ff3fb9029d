/*
 * Turns captured audio into a throttled loudness level for each source. Microphone and stream
 * callbacks both end in ingest, which drops buffers that come too soon, copies the samples out,
 * computes the level and passes it to the show callback. The time of the last level is kept per
 * source without a lock, so buffers must arrive one at a time.
 */
#include "app/Meter.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/MicrophoneSession.h"
#include "service/RecorderError.h"

namespace {

// At most one level per source in this many seconds.
constexpr double throttle = 0.08;

double systemUptime() {
    // The monotonic clock's own reading: the same origin for every meter of the process.
    QElapsedTimer now;
    now.start();
    return double(now.msecsSinceReference()) / 1000.0;
}

// Zero marks a format that cannot be read; copyOut then finds no size and rejects the buffer.
int bytesPerSample(AudioFormat::Sample sample) {
    switch (sample) {
        case AudioFormat::Sample::float32:
        case AudioFormat::Sample::int32:
            return 4;
        case AudioFormat::Sample::int16:
            return 2;
        case AudioFormat::Sample::other:
            break;
    }
    return 0;
}

// The samples of a buffer in its own format, with nothing when they are not all there.
std::optional<PcmBuffer> copyOut(const SampleBuffer& buffer) {
    const AudioFormat& format = *buffer.format;
    // For example, 480 frames of 2 channels in int16 need 480 * 2 * 2 = 1920 bytes. A shorter
    // buffer is refused, and extra bytes are cut off.
    const qint64 size = buffer.frames * format.channels * bytesPerSample(format.sample);
    if (format.channels <= 0 || size <= 0 || buffer.data.size() < size) {
        return std::nullopt;
    }
    return PcmBuffer{format, buffer.frames, buffer.data.left(size)};
}

template <typename T>
T sampleAt(const QByteArray& data, qint64 index) {
    T value;
    // Copying the bytes avoids reading through a pointer that may not be aligned for T.
    std::memcpy(&value, data.constData() + index * qint64(sizeof(T)), sizeof(T));
    return value;
}

// The sample of `channel` in `frame`, as a fraction of full scale.
float sample(const PcmBuffer& buffer, int channel, qint64 frame) {
    const AudioFormat& format = buffer.format;
    // Interleaved samples alternate by channel: frame 3 of channel 1 in stereo is index 7.
    // Otherwise each channel is one block, so with 480 frames the same sample is at 483.
    const qint64 index = format.interleaved ? frame * format.channels + channel
                                            : qint64(channel) * buffer.frameLength + frame;
    switch (format.sample) {
        case AudioFormat::Sample::float32:
            return sampleAt<float>(buffer.data, index);
        case AudioFormat::Sample::int16:
            return float(sampleAt<qint16>(buffer.data, index)) / 32768.0f;
        case AudioFormat::Sample::int32:
            // Divided as a double, because a float cannot hold every 32-bit integer exactly.
            return float(double(sampleAt<qint32>(buffer.data, index)) / 2147483648.0);
        case AudioFormat::Sample::other:
            break;
    }
    return 0;
}

}  // namespace

Meter::Meter(Show show, Clock uptime)
    : show_(std::move(show)), uptime_(uptime ? std::move(uptime) : Clock(systemUptime)) {}

void Meter::attachMicrophone(const CaptureDevice& device, MicrophoneSession& session,
                             SerialQueue* queue) {
    std::shared_ptr<MicrophoneInput> input = session.makeInput(device);
    const AudioFormat floats{AudioFormat::Sample::float32, 0, true};
    if (!session.canAddInput(*input)) {
        throw RecorderError(QStringLiteral("Микрофон недоступен."));
    }
    session.addInput(std::move(input));
    if (!session.canAddOutput(floats)) {
        throw RecorderError(QStringLiteral("Не удалось подключить индикатор микрофона."));
    }
    session.addOutput(floats, this, queue);
}

void Meter::captureOutput(const SampleBuffer& buffer) {
    ingest(buffer, StreamOutputType::microphone);
}

void Meter::stream(const SampleBuffer& buffer, StreamOutputType type) {
    ingest(buffer, type);
}

void Meter::ingest(const SampleBuffer& buffer, StreamOutputType kind) {
    const double now = uptime_();
    const auto last = last_.constFind(kind);
    // Without an earlier level the clock's own reading serves as the elapsed time. After a level
    // at 10.00, a buffer at 10.05 is dropped and one at 10.09 passes.
    const double elapsed = last != last_.constEnd() ? now - *last : now;
    if (!(elapsed > throttle) || !buffer.format || buffer.frames <= 0) {
        return;
    }
    const std::optional<PcmBuffer> pcm = copyOut(buffer);
    if (!pcm) {
        return;
    }
    // Noted only once the samples were copied, so an unusable buffer does not use up the interval.
    last_.insert(kind, now);
    show_(kind, level(*pcm));
}

float Meter::level(const PcmBuffer& buffer) {
    if (bytesPerSample(buffer.format.sample) == 0) {
        return 0;
    }
    float peak = 0;
    for (int channel = 0; channel < buffer.format.channels; ++channel) {
        for (qint64 frame = 0; frame < buffer.frameLength; ++frame) {
            const float value = std::fabs(sample(buffer, channel, frame));
            // A comparison with NaN is false: it never becomes the peak.
            if (value > peak) {
                peak = value;
            }
        }
    }
    // The square root lifts quiet sound: a peak of 0.01 shows as 0.1 and 0.25 as 0.5. Float
    // samples can exceed full scale, hence the cap.
    return std::min(std::sqrt(peak), 1.0f);
}
