#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <memory>

#include "platform/ShareableDisplay.h"
#include "platform/base/OwnedFd.h"
#include "platform/base/PlatformError.h"

// Errors of the capture back end carry this domain; a capture that the user or the system
// refused has the code `userDeclined`.
namespace CaptureErrors {
inline const QString domain = QStringLiteral("SCStreamErrorDomain");
constexpr int userDeclined = -3801;
// The other codes that the back ends use, numbered as the capture platform numbers them.
constexpr int failedToStart = -3802;
constexpr int attemptToStartStreamState = -3807;
constexpr int attemptToStopStreamState = -3808;
constexpr int invalidParameter = -3812;
constexpr int noDisplayList = -3814;
constexpr int systemStoppedStream = -3821;
}  // namespace CaptureErrors

// What to record: one display, as chosen from the list or through the picker.
struct ContentFilter {
    quint32 displayID = 0;
    QRectF contentRect;            // in points
    double pointPixelScale = 1.0;  // pixels per point
    QRect sourceGeometry;          // the display's region of the desktop, in pixels
    QString displayName;           // the windowing system's display holding it (X11: ":0")
    // A stream handed over by the desktop portal, if any: its PipeWire node and the connection
    // to PipeWire it lives on, which stays open while a copy of the filter holds it.
    int pipewireNode = -1;
    std::shared_ptr<const OwnedFd> pipewireFd;
    // The portal session that carries that stream (its object path); the stream ends when the
    // desktop closes it. Empty without a portal.
    QString portalSession;
    // The portal's token for this choice: a later choice that passes it is granted the same
    // display without a dialog. Empty when the portal gave none.
    QString restoreToken;
};

// How to record it.
struct CaptureConfiguration {
    int width = 0;  // pixels, even
    int height = 0;
    int framesPerSecond = 30;  // at most
    bool capturesAudio = false;
    bool captureMicrophone = false;
    QString microphoneCaptureDeviceID;  // "" is the default input
    bool excludesCurrentProcessAudio = true;
};

class CaptureStream;
class SampleBufferDelegate;
class SerialQueue;

// Receives the outcomes of a capture stream, always on the main thread.
class CaptureDelegate {
public:
    virtual ~CaptureDelegate() = default;

    virtual void recordingOutputDidStartRecording(CaptureStream* stream) = 0;
    // The file is complete on disk.
    virtual void recordingOutputDidFinishRecording(CaptureStream* stream) = 0;
    // The file writer failed; what was written so far stays on disk.
    virtual void recordingOutputDidFail(CaptureStream* stream, const PlatformError& error) = 0;
    // The capture stopped by itself; the writer's finish or failure follows.
    virtual void streamDidStop(CaptureStream* stream, const PlatformError& error) = 0;
};

// One recording: the capture of a display with the computer's sound and the microphone,
// written as H.264 and AAC into an MP4 file.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Resolves once frames flow into the file; throws PlatformError otherwise.
    virtual QCoro::Task<void> startCapture() = 0;
    // Asks the stream to end; the file is finished afterwards and the delegate told.
    virtual QCoro::Task<void> stopCapture() = 0;
};

// The desktop's screen-capture facility.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Whether this process may capture the screen at all.
    virtual bool preflight() = 0;
    // The connected displays, in the desktop's order; throws PlatformError of the capture domain.
    virtual QCoro::Task<QList<ShareableDisplay>> shareableDisplays() = 0;
    virtual quint32 mainDisplayID() = 0;
    virtual ContentFilter filter(const ShareableDisplay& display) = 0;

    virtual std::unique_ptr<CaptureStream> createStream(const ContentFilter& filter,
                                                        const CaptureConfiguration& configuration,
                                                        const QString& outputPath,
                                                        CaptureDelegate* delegate) = 0;
    // A capture of the computer's sound only (`configuration.capturesAudio`), for levels: it
    // writes nothing and hands every buffer to `delegate` as output of type audio on `queue`.
    // Its start resolves once sound flows and throws PlatformError otherwise. The delegate must
    // outlive the stream and the work already posted to `queue`.
    virtual std::unique_ptr<CaptureStream> createAudioMonitor(
        const ContentFilter& filter, const CaptureConfiguration& configuration,
        SampleBufferDelegate* delegate, SerialQueue* queue) = 0;
};
