#pragma once

#include <gst/gst.h>

#include <QObject>
#include <QPromise>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/ScreenCapture.h"
#include "platform/linux/capture/GstSupport.h"
#include "platform/linux/capture/VideoEncoding.h"

class GstBusRelay;
class Mp4Remux;
class PortalSessionWatch;

// One recording as one GStreamer pipeline: the display's region (ximagesrc, or the desktop
// portal's PipeWire stream) scaled to the configured size and encoded with x264, the computer's
// sound and the microphone mixed into one AAC track, both written by mp4mux as a fragmented MP4
// while recording, so that a crash keeps all but the last second. A clean stop ends the stream,
// then rewrites the file as a regular MP4 (Mp4Remux) before the delegate hears of it. The end of
// the portal session that carries the stream stops the recording as a failing source does.
//
// Lives on the main thread; the delegate is called there, never after destruction. Destroying
// the stream releases the capture without finishing the file, which stays playable.
class GstCaptureStream : public CaptureStream {
public:
    GstCaptureStream(ContentFilter filter, CaptureConfiguration configuration, QString outputPath,
                     CaptureDelegate* delegate, VideoEncoding encoding = {});
    ~GstCaptureStream() override;

    QCoro::Task<void> startCapture() override;
    QCoro::Task<void> stopCapture() override;

    // How long a start may take to reach PLAYING, and a stop to reach the end of the file, before
    // the stream gives up waiting (the start fails; the stop finishes what was written).
    static constexpr int startLimitMs = 10'000;
    static constexpr int stopLimitMs = 10'000;
    static constexpr int remuxLimitMs = 30'000;

private:
    // Tests let the watchdog's time run out at a moment of their choosing.
    friend struct GstCaptureStreamWatchdog;

    enum class State { idle, starting, recording, stopping, finalising, done };

    void build();
    void buildVideo(GstBin* bin, GstElement* muxer);
    void buildAudio(GstBin* bin, GstElement* muxer);
    void addAudioSource(GstBin* bin, GstElement* mixer, const QString& device);

    void handleMessage(GstMessage* message);
    void handleError(GstMessage* message);
    void watchPortalSession();
    void portalSessionClosed();
    void started();
    void failStart(const PlatformError& error);
    void endStream();
    void writerFailed(const PlatformError& error);
    void finalise();
    void stopPipeline();
    void timedOut();

    const ContentFilter filter_;
    const CaptureConfiguration configuration_;
    const QString outputPath_;
    CaptureDelegate* const delegate_;
    const VideoEncoding encoding_;

    State state_ = State::idle;
    QObject context_;
    QTimer watchdog_;
    gst::Ref<GstElement> pipeline_;
    std::vector<GstElement*> sources_;
    std::unique_ptr<GstBusRelay> relay_;
    std::unique_ptr<Mp4Remux> remux_;
    std::unique_ptr<PortalSessionWatch> portalSession_;
    std::shared_ptr<QPromise<void>> start_;
};
