#pragma once

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "platform/SampleBuffer.h"
#include "platform/ScreenCapture.h"
#include "platform/base/SerialQueue.h"

// A capture stream that records nothing but its orders; the test plays the platform's part by
// calling the delegate through `finish`, `fail` and `stopByItself`.
class FakeCaptureStream : public CaptureStream {
public:
    FakeCaptureStream(ContentFilter filter, CaptureConfiguration configuration, QString path,
                      CaptureDelegate* delegate)
        : filter(std::move(filter)),
          configuration(std::move(configuration)),
          path(std::move(path)),
          delegate(delegate) {}

    QCoro::Task<void> startCapture() override {
        if (startError) {
            if (emptyFileOnFailedStart) {
                // Like a writer that opened its file and then failed (a full disk).
                QFile(path).open(QIODevice::WriteOnly);
            }
            throw *startError;
        }
        started = true;
        co_return;
    }
    QCoro::Task<void> stopCapture() override {
        if (stopError) {
            throw *stopError;
        }
        stopRequested = true;
        if (finishOnStop) {
            // Like the real writer: the file is complete a moment after the stop.
            QTimer::singleShot(10, &alive, [this] { finish(); });
        }
        co_return;
    }

    // The writer has put `bytes` into the file so far.
    void write(const QByteArray& bytes) {
        QFile file(path);
        file.open(QIODevice::Append);
        file.write(bytes);
    }
    // The writer completes the file.
    void finish() {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(2048, 'm'));
        file.close();
        delegate->recordingOutputDidFinishRecording(this);
    }
    void fail(const QString& text) {
        delegate->recordingOutputDidFail(this, PlatformError("writer", 28, text));
    }
    void stopByItself(const QString& text) {
        delegate->streamDidStop(this, PlatformError(CaptureErrors::domain, -3821, text));
    }

    ContentFilter filter;
    CaptureConfiguration configuration;
    QString path;
    CaptureDelegate* delegate;
    std::optional<PlatformError> startError;
    std::optional<PlatformError> stopError;
    bool finishOnStop = true;
    bool emptyFileOnFailedStart = true;
    bool started = false;
    bool stopRequested = false;
    QObject alive;  // ends pending timers with the stream
};

// A capture of the computer's sound that the test feeds: `play` hands a buffer of one constant
// sample value to the delegate on the queue, as the platform's capture thread would.
class FakeAudioMonitor : public CaptureStream {
public:
    FakeAudioMonitor(ContentFilter filter, CaptureConfiguration configuration,
                     SampleBufferDelegate* delegate, SerialQueue* queue)
        : filter(std::move(filter)),
          configuration(std::move(configuration)),
          delegate(delegate),
          queue(queue) {}

    QCoro::Task<void> startCapture() override {
        if (startError) {
            throw *startError;
        }
        started = true;
        co_return;
    }
    QCoro::Task<void> stopCapture() override {
        stopped = true;
        if (stopError) {
            throw *stopError;
        }
        co_return;
    }

    void play(float value) {
        SampleBuffer buffer;
        buffer.format = AudioFormat{AudioFormat::Sample::float32, 1, true};
        buffer.frames = 64;
        const QList<float> samples(64, value);
        buffer.data = QByteArray(reinterpret_cast<const char*>(samples.constData()),
                                 samples.size() * qsizetype(sizeof(float)));
        queue->post([to = delegate, buffer] { to->stream(buffer, StreamOutputType::audio); });
    }

    ContentFilter filter;
    CaptureConfiguration configuration;
    SampleBufferDelegate* delegate;
    SerialQueue* queue;
    std::optional<PlatformError> startError;
    std::optional<PlatformError> stopError;
    bool started = false;
    bool stopped = false;
};

class FakeScreenCapture : public ScreenCapture {
public:
    bool preflight() override { return allowed; }
    QCoro::Task<QList<ShareableDisplay>> shareableDisplays() override {
        if (listError) {
            throw *listError;
        }
        // A copy (DESIGN.md, "Coroutine pitfalls").
        QList<ShareableDisplay> listed = displays;
        co_return listed;
    }
    quint32 mainDisplayID() override { return mainID; }
    // Like the desktop's: a display that is no longer connected cannot be captured.
    ContentFilter filter(const ShareableDisplay& display) override {
        const bool connected = std::any_of(
            displays.cbegin(), displays.cend(),
            [&](const ShareableDisplay& each) { return each.displayID == display.displayID; });
        if (!connected) {
            throw PlatformError(
                CaptureErrors::domain, CaptureErrors::noDisplayList,
                QStringLiteral("Экран «%1» больше не подключён.").arg(display.name));
        }
        ContentFilter made;
        made.displayID = display.displayID;
        made.contentRect = QRectF(0, 0, display.width, display.height);
        made.pointPixelScale = scale;
        return made;
    }
    std::unique_ptr<CaptureStream> createStream(const ContentFilter& filter,
                                                const CaptureConfiguration& configuration,
                                                const QString& outputPath,
                                                CaptureDelegate* delegate) override {
        auto stream =
            std::make_unique<FakeCaptureStream>(filter, configuration, outputPath, delegate);
        stream->startError = nextStartError;
        nextStartError.reset();
        last = stream.get();
        ++created;
        return stream;
    }

    std::unique_ptr<CaptureStream> createAudioMonitor(const ContentFilter& filter,
                                                      const CaptureConfiguration& configuration,
                                                      SampleBufferDelegate* delegate,
                                                      SerialQueue* queue) override {
        auto monitor = std::make_unique<FakeAudioMonitor>(filter, configuration, delegate, queue);
        monitor->startError = nextMonitorError;
        lastMonitor = monitor.get();
        return monitor;
    }

    bool allowed = true;
    QList<ShareableDisplay> displays{{11, "Built-in", 1440, 900}, {22, "HDMI-1", 1920, 1080}};
    quint32 mainID = 11;
    double scale = 2.0;
    std::optional<PlatformError> listError;
    std::optional<PlatformError> nextStartError;
    FakeCaptureStream* last = nullptr;
    std::optional<PlatformError> nextMonitorError;
    FakeAudioMonitor* lastMonitor = nullptr;  // until the sound check drops it
    int created = 0;
};
