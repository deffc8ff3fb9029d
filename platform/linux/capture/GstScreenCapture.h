#pragma once

#include "platform/ScreenCapture.h"
#include "platform/linux/capture/VideoEncoding.h"

// The desktop's screens as Qt sees them, recorded with GStreamer (GstCaptureStream): on X11 the
// screen's region of the X display, on Wayland the stream that the desktop portal hands over.
class GstScreenCapture : public ScreenCapture {
public:
    // Where screens come from: the X display, or only the desktop portal's picker (Wayland),
    // where no screen can be recorded by its identifier and the display list is refused.
    enum class Source { x11, portal };

    explicit GstScreenCapture(Source source = Source::x11, VideoEncoding encoding = {})
        : source_(source), encoding_(std::move(encoding)) {}

    bool preflight() override;
    QCoro::Task<QList<ShareableDisplay>> shareableDisplays() override;
    quint32 mainDisplayID() override;
    ContentFilter filter(const ShareableDisplay& display) override;

    std::unique_ptr<CaptureStream> createStream(const ContentFilter& filter,
                                                const CaptureConfiguration& configuration,
                                                const QString& outputPath,
                                                CaptureDelegate* delegate) override;
    std::unique_ptr<CaptureStream> createAudioMonitor(const ContentFilter& filter,
                                                      const CaptureConfiguration& configuration,
                                                      SampleBufferDelegate* delegate,
                                                      SerialQueue* queue) override;

private:
    Source source_;
    VideoEncoding encoding_;
};
