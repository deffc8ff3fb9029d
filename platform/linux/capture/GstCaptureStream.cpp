#include "platform/linux/capture/GstCaptureStream.h"

#include "platform/linux/capture/FramePacer.h"

#include <QFileInfo>
#include <limits>

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFuture>
#include <algorithm>

#include "platform/linux/audio/PulseConnection.h"
#include "platform/linux/capture/GstBusRelay.h"
#include "platform/linux/capture/KeyframeClock.h"
#include "platform/linux/capture/Mp4Remux.h"
#include "platform/linux/capture/PortalSessionWatch.h"
#include "platform/linux/capture/YuvScreenConvert.h"

namespace {

constexpr gint audioBitsPerSecond = 128'000;
constexpr int mixerSlackMs = 1000;
constexpr gint keepAliveMs = 1000;
constexpr gint64 soundBufferUs = 1'000'000;
// Half a second per fragment: a crash loses at most the fragment being written (plus what is
// still on its way through the encoders), for about 1 KiB of fragment headers a second.
constexpr guint fragmentMilliseconds = 500;
constexpr const char* audioFormat = "audio/x-raw,format=F32LE,rate=48000,channels=2";
constexpr const char* mixedFormat = "audio/x-raw,rate=48000,channels=2";
const char* const clientName = "Vornic Dededada";

// The source that replays what the default output plays: the computer's sound.
QByteArray monitorOfDefaultOutput() {
    const QByteArray monitor = PulseConnection::shared()->snapshot().defaultOutputMonitor;
    // The sound server resolves this name itself when the connection has not answered yet.
    return monitor.isEmpty() ? QByteArrayLiteral("@DEFAULT_MONITOR@") : monitor;
}

GstPad* requestPad(GstElement* element, const char* templateName) {
    GstPad* pad = gst_element_request_pad_simple(element, templateName);
    if (!pad) {
        throw PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart,
                            QStringLiteral("Модуль «%1» не принял ещё одну дорожку.")
                                .arg(QString::fromUtf8(GST_ELEMENT_NAME(element))));
    }
    return pad;
}

// Links the end of a branch to a new request pad of `element` (the muxer or the mixer).
void linkToRequestPad(GstElement* from, GstElement* element, const char* templateName) {
    gst::Ref<GstPad> sink(requestPad(element, templateName));
    gst::Ref<GstPad> source(gst_element_get_static_pad(from, "src"));
    if (gst_pad_link(source.get(), sink.get()) != GST_PAD_LINK_OK) {
        throw PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart,
                            QStringLiteral("Не удалось подключить дорожку к «%1».")
                                .arg(QString::fromUtf8(GST_ELEMENT_NAME(element))));
    }
}

// x264 with the chosen rate control and the same keyframe interval, counted in frames.
void configureX264(GstElement* encoder, const VideoEncoding& encoding, guint keyframeInterval) {
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", encoding.preset.constData());
    if (encoding.zeroLatency) {
        gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    }
    // With constant quality the bitrate is the cap of the VBV, whose buffer holds a second.
    if (encoding.quality > 0) {
        gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
        g_object_set(encoder, "quantizer", guint(encoding.quality), "vbv-buf-capacity", 1000u,
                     nullptr);
    }
    g_object_set(encoder, "bitrate", guint(encoding.kilobitsPerSecond), "key-int-max",
                 keyframeInterval, "threads", guint(encoding.threads), nullptr);
}

// The compositor stamps its frames with its own clock, and a frame sent again while the screen
// stands still may carry the stamp of the first: each frame is stamped with the moment it
// reaches the recording, as a grab of the X screen is. Frames beyond the recording's rate are
// dropped here; the others are kept as they came (a resampler locked onto the first frames'
// pace and dropped 40% of a moving screen that the compositor sent at 15 a second).
GstPadProbeReturn stampOnArrival(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    gst::Ref<GstElement> element(gst_pad_get_parent_element(pad));
    gst::Ref<GstClock> clock(element ? gst_element_get_clock(element.get()) : nullptr);
    if (!clock) {
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime now = gst_clock_get_time(clock.get());
    if (!static_cast<FramePacer*>(data)->admit(now)) {
        return GST_PAD_PROBE_DROP;
    }
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_PTS(buffer) = now - gst_element_get_base_time(element.get());
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// The H.264 encoder: a working hardware one when allowed, else x264 with the chosen figures.
// Either way a keyframe comes at least every `keyframeSeconds` of picture.
GstElement* addEncoder(GstBin* bin, const VideoEncoding& encoding, int rate) {
    const char* factory = encoding.allowHardware ? h264EncoderOfThisMachine() : softwareH264Encoder;
    GstElement* encoder = gst::add(bin, factory, CaptureErrors::failedToStart);
    const guint keyframeInterval = guint(keyframeSeconds * rate);
    if (qstrcmp(factory, softwareH264Encoder) == 0) {
        configureX264(encoder, encoding, keyframeInterval);
    } else {
        // The two VA-API elements name the keyframe interval differently.
        g_object_set(encoder, "bitrate", guint(encoding.kilobitsPerSecond), nullptr);
        gst_util_set_object_arg(G_OBJECT(encoder), "rate-control", "cbr");
        const char* interval =
            qstrcmp(factory, vaH264Encoder) == 0 ? "key-int-max" : "keyframe-period";
        g_object_set(encoder, interval, keyframeInterval, nullptr);
    }
    // The frames that repeat the one before are dropped, so a count of frames may be minutes.
    gst::forceKeyframesEvery(encoder, keyframeSeconds * GST_SECOND);
    return encoder;
}

PlatformError startError(int code, const QString& text) {
    return PlatformError(CaptureErrors::domain, code, text);
}

}  // namespace

GstCaptureStream::GstCaptureStream(ContentFilter filter, CaptureConfiguration configuration,
                                   QString outputPath, CaptureDelegate* delegate,
                                   VideoEncoding encoding)
    : filter_(std::move(filter)),
      configuration_(std::move(configuration)),
      outputPath_(std::move(outputPath)),
      delegate_(delegate),
      encoding_(std::move(encoding)) {
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, &context_, [this] { timedOut(); });
}

GstCaptureStream::~GstCaptureStream() {
    portalSession_.reset();
    watchdog_.stop();
    remux_.reset();
    relay_.reset();
    stopPipeline();
    if (start_) {
        // Resumes the awaiting start later, from the event loop, with an error.
        start_->setException(std::make_exception_ptr(
            startError(CaptureErrors::failedToStart, QStringLiteral("Захват экрана прерван."))));
        start_->finish();
    }
}

QCoro::Task<void> GstCaptureStream::startCapture() {
    if (state_ != State::idle) {
        throw startError(CaptureErrors::attemptToStartStreamState,
                         QStringLiteral("Захват экрана уже запущен."));
    }
    state_ = State::starting;
    try {
        build();
    } catch (const PlatformError&) {
        state_ = State::done;
        relay_.reset();
        pipeline_.reset();
        throw;
    }
    watchPortalSession();
    auto start = std::make_shared<QPromise<void>>();
    start->start();
    start_ = start;
    watchdog_.start(startLimitMs);
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The element that refused has posted its error already; it is queued ahead of this
        // check, so the start fails with the element's own words whenever there are some.
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                if (state_ == State::starting) {
                    failStart(startError(CaptureErrors::failedToStart,
                                         QStringLiteral("Не удалось начать захват экрана.")));
                }
            },
            Qt::QueuedConnection);
    }
    // Only the future is used after this point: the stream may be gone when it resolves.
    QFuture<void> outcome = start->future();
    start.reset();
    co_await outcome;
}

QCoro::Task<void> GstCaptureStream::stopCapture() {
    if (state_ != State::recording) {
        throw PlatformError(CaptureErrors::domain, CaptureErrors::attemptToStopStreamState,
                            QStringLiteral("Запись экрана не идёт."));
    }
    endStream();
    co_return;
}

void GstCaptureStream::build() {
    gst::ensureInitialised();
    if (configuration_.width < 2 || configuration_.height < 2 || configuration_.width % 2 != 0 ||
        configuration_.height % 2 != 0 || configuration_.framesPerSecond < 1) {
        throw startError(CaptureErrors::invalidParameter,
                         QStringLiteral("Неверный размер или частота кадров записи."));
    }
    pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("capture"))));
    // The sound server's clock would otherwise drive the pipeline; it stands still while the
    // server is still starting its streams, and the screen capture, paced by it, falls behind
    // for good: the end of the recording would be missing.
    GstClock* wallClock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), wallClock);
    gst_object_unref(wallClock);
    GstBin* bin = GST_BIN(pipeline_.get());

    GstElement* muxer = gst::add(bin, "mp4mux", CaptureErrors::failedToStart);
    g_object_set(muxer, "fragment-duration", fragmentMilliseconds, nullptr);
    GstElement* sink = gst::add(bin, "filesink", CaptureErrors::failedToStart);
    g_object_set(sink, "location", QFile::encodeName(outputPath_).constData(), nullptr);
    // Every fragment reaches the file as it is made, not when a write buffer fills.
    gst_util_set_object_arg(G_OBJECT(sink), "buffer-mode", "unbuffered");
    gst::link({muxer, sink}, CaptureErrors::failedToStart);

    buildVideo(bin, muxer);
    if (configuration_.capturesAudio || configuration_.captureMicrophone) {
        buildAudio(bin, muxer);
    }
    relay_ = std::make_unique<GstBusRelay>(pipeline_.get(), &context_,
                                           [this](GstMessage* message) { handleMessage(message); });
}

void GstCaptureStream::buildVideo(GstBin* bin, GstElement* muxer) {
    const int rate = configuration_.framesPerSecond;
    GstElement* source;
    GstElement* paced;
    if (filter_.pipewireFd) {
        // The portal hands over one monitor's stream, already limited to the chosen screen. The
        // source connects through its own copy of the descriptor; ours stays open with filter_.
        source = gst::add(bin, "pipewiresrc", CaptureErrors::failedToStart);
        // The compositor sends a frame only when the screen changes: the last one is sent
        // again once a second meanwhile, so that a still screen is recorded for as long as it
        // stands still, at one frame a second, as on X11.
        g_object_set(source, "fd", filter_.pipewireFd->get(), "path",
                     QByteArray::number(filter_.pipewireNode).constData(), "keepalive-time",
                     keepAliveMs, nullptr);
        gst::Ref<GstPad> frames(gst_element_get_static_pad(source, "src"));
        gst_pad_add_probe(frames.get(), GST_PAD_PROBE_TYPE_BUFFER, stampOnArrival,
                          new FramePacer(rate),
                          [](gpointer pacer) { delete static_cast<FramePacer*>(pacer); });
        // The compositor may hand over another RGB layout; BGRx passes through untouched.
        GstElement* converted = gst::add(bin, "videoconvert", CaptureErrors::failedToStart);
        // The stream's caps say "variable rate" (0/1): x264 then takes the frames' durations
        // from their stamps, and its rate control gave half the bits and 10 dB less to the same
        // screen. Told the recording's rate, it works as on X11, where the grab also leaves out
        // frames (repeats): each frame's bits are planned for the shortest frame.
        paced = gst::add(bin, "capssetter", CaptureErrors::failedToStart);
        gst_util_set_object_arg(G_OBJECT(paced), "caps",
                                QByteArray("video/x-raw,framerate=%1/1")
                                    .replace("%1", QByteArray::number(rate))
                                    .constData());
        gst::link({source, converted, paced}, CaptureErrors::failedToStart);
    } else {
        source = gst::add(bin, "ximagesrc", CaptureErrors::failedToStart);
        const QRect& region = filter_.sourceGeometry;
        if (!filter_.displayName.isEmpty()) {
            g_object_set(source, "display-name", filter_.displayName.toUtf8().constData(), nullptr);
        }
        // Whole frames at a steady pace; the corners are inclusive.
        g_object_set(source, "use-damage", FALSE, "show-pointer", TRUE, "startx",
                     guint(region.left()), "starty", guint(region.top()), "endx",
                     guint(region.right()), "endy", guint(region.bottom()), nullptr);
        paced = gst::addCaps(bin, QByteArray("video/x-raw,framerate=%1/1")
                                      .replace("%1", QByteArray::number(rate))
                                      .constData());
        gst::link({source, paced}, CaptureErrors::failedToStart);
    }
    sources_.push_back(source);
    // The capture thread only grabs: a frame whose conversion runs late waits here instead of
    // making the capture miss its moment (it skips a frame when it is late). Two screen-sized
    // frames of slack held most frames on a loaded machine; more only costs memory.
    GstElement* grabbed = gst::add(bin, "queue", CaptureErrors::failedToStart);
    g_object_set(grabbed, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0),
                 nullptr);

    // The colour conversion and the scaling, with libyuv (YuvScreenConvert): GStreamer's own
    // converter has no fast path from the screen's BGRx and costs as much as the encoding.
    // NV12 is what x264 works in, so it copies no planes. Capture, conversion and encoding each
    // have a thread of their own (the queues), which spreads them over the cores.
    GstElement* convert = gst::add(bin, gst::yuvScreenConvert, CaptureErrors::failedToStart);
    // The X screen is grabbed at a fixed pace whether it changed or not: a grab that shows the
    // picture before is not encoded again. (The compositor's stream only sends changes.)
    g_object_set(convert, "drop-repeats", gboolean(!filter_.pipewireFd), nullptr);
    const QByteArray size = QStringLiteral(
                                "video/x-raw,format=NV12,width=%1,height=%2,"
                                "pixel-aspect-ratio=1/1")
                                .arg(configuration_.width)
                                .arg(configuration_.height)
                                .toUtf8();
    GstElement* sized = gst::addCaps(bin, size.constData());
    // The same slack between conversion and encoding, in frames of the recorded size.
    GstElement* frames = gst::add(bin, "queue", CaptureErrors::failedToStart);
    g_object_set(frames, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0),
                 nullptr);
    GstElement* encoder = addEncoder(bin, encoding_, rate);
    GstElement* parser = gst::add(bin, "h264parse", CaptureErrors::failedToStart);
    GstElement* toMuxer = gst::add(bin, "queue", CaptureErrors::failedToStart);
    gst::link({paced, grabbed, convert, sized, frames, encoder, parser, toMuxer},
              CaptureErrors::failedToStart);
    linkToRequestPad(toMuxer, muxer, "video_%u");
}

void GstCaptureStream::buildAudio(GstBin* bin, GstElement* muxer) {
    GstElement* mixer = gst::add(bin, "audiomixer", CaptureErrors::failedToStart);
    // A source that delivers late on a busy machine is waited for this long before the mixer
    // gives up on it and writes silence in its place.
    g_object_set(mixer, "latency", guint64(mixerSlackMs * GST_MSECOND), nullptr);
    // Without fixed caps after the mixer the encoder would settle on mono.
    GstElement* mixed = gst::addCaps(bin, mixedFormat);
    GstElement* convert = gst::add(bin, "audioconvert", CaptureErrors::failedToStart);
    // voaacenc takes a third of the CPU of FFmpeg's AAC encoder (about 1 against 3.7 s per
    // minute here), which matters beside a meeting; the latter stands in where it is missing.
    GstElement* encoder = gst_element_factory_make("voaacenc", nullptr);
    if (encoder) {
        gst_bin_add(bin, encoder);
    } else {
        encoder = gst::add(bin, "avenc_aac", CaptureErrors::failedToStart);
    }
    g_object_set(encoder, "bitrate", audioBitsPerSecond, nullptr);
    GstElement* parser = gst::add(bin, "aacparse", CaptureErrors::failedToStart);
    GstElement* toMuxer = gst::add(bin, "queue", CaptureErrors::failedToStart);
    gst::link({mixer, mixed, convert, encoder, parser, toMuxer}, CaptureErrors::failedToStart);
    linkToRequestPad(toMuxer, muxer, "audio_%u");

    // The computer's sound is the default output's monitor. Our own process plays no sound
    // while it records, so that monitor holds other applications' sound only and the
    // exclusion of our own audio (`excludesCurrentProcessAudio`) holds without a filter.
    if (configuration_.capturesAudio) {
        addAudioSource(bin, mixer, QString::fromUtf8(monitorOfDefaultOutput()));
    }
    if (configuration_.captureMicrophone) {
        // "" leaves the device unset: the sound server's default input.
        addAudioSource(bin, mixer, configuration_.microphoneCaptureDeviceID);
    }
}

void GstCaptureStream::addAudioSource(GstBin* bin, GstElement* mixer, const QString& device) {
    GstElement* source = gst::add(bin, "pulsesrc", CaptureErrors::failedToStart);
    // The sound server keeps a second of sound for us while this process is held up on a busy
    // machine (its default, 200 ms, lost sound in both sources at once).
    g_object_set(source, "client-name", clientName, "buffer-time", gint64(soundBufferUs), nullptr);
    if (!device.isEmpty()) {
        g_object_set(source, "device", device.toUtf8().constData(), nullptr);
    }
    GstElement* format = gst::addCaps(bin, audioFormat);
    GstElement* queue = gst::add(bin, "queue", CaptureErrors::failedToStart);
    gst::link({source, format, queue}, CaptureErrors::failedToStart);
    linkToRequestPad(queue, mixer, "sink_%u");
    sources_.push_back(source);
}

void GstCaptureStream::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_.get()) &&
                state_ == State::starting) {
                GstState reached;
                gst_message_parse_state_changed(message, nullptr, &reached, nullptr);
                if (reached == GST_STATE_PLAYING) {
                    started();
                }
            }
            break;
        case GST_MESSAGE_ERROR:
            handleError(message);
            break;
        case GST_MESSAGE_EOS:
            if (state_ == State::recording || state_ == State::stopping) {
                finalise();
            }
            break;
        default:
            break;
    }
}

void GstCaptureStream::handleError(GstMessage* message) {
    const bool fromSource =
        std::any_of(sources_.begin(), sources_.end(), [message](GstElement* source) {
            return GST_OBJECT_CAST(source) == GST_MESSAGE_SRC(message);
        });
    switch (state_) {
        case State::starting:
            failStart(gst::captureErrorOf(message, CaptureErrors::failedToStart));
            break;
        case State::recording:
            if (fromSource) {
                // The other sources end too, so that the file is finished with what was taken.
                const PlatformError error =
                    gst::captureErrorOf(message, CaptureErrors::systemStoppedStream);
                endStream();
                delegate_->streamDidStop(this, error);
            } else {
                writerFailed(gst::errorOf(message));
            }
            break;
        case State::stopping:
            // A source that fails now only ends its own branch; the end of stream is on its way.
            if (!fromSource) {
                writerFailed(gst::errorOf(message));
            }
            break;
        default:
            break;
    }
}

// The portal's stream outlives its session only as a frozen picture, if at all: the end of the
// session is the end of the capture, whatever the PipeWire source makes of it.
void GstCaptureStream::watchPortalSession() {
    if (filter_.portalSession.isEmpty()) {
        return;
    }
    portalSession_ = std::make_unique<PortalSessionWatch>(
        QDBusConnection::sessionBus(), filter_.portalSession, [this] { portalSessionClosed(); });
}

// Our own stop comes first and closes the session later, so a Closed then is not a system stop.
void GstCaptureStream::portalSessionClosed() {
    const QString text = QStringLiteral("Рабочий стол прекратил показ экрана.");
    if (state_ == State::starting) {
        failStart(startError(CaptureErrors::failedToStart, text));
    } else if (state_ == State::recording) {
        endStream();
        delegate_->streamDidStop(
            this, PlatformError(CaptureErrors::domain, CaptureErrors::systemStoppedStream, text));
    }
}

void GstCaptureStream::started() {
    watchdog_.stop();
    state_ = State::recording;
    start_->finish();
    start_.reset();
    delegate_->recordingOutputDidStartRecording(this);
}

void GstCaptureStream::failStart(const PlatformError& error) {
    watchdog_.stop();
    stopPipeline();
    state_ = State::done;
    start_->setException(std::make_exception_ptr(error));
    start_->finish();
    start_.reset();
}

void GstCaptureStream::endStream() {
    state_ = State::stopping;
    // Sent to every source; the file is complete when the end has passed through the muxer.
    gst_element_send_event(pipeline_.get(), gst_event_new_eos());
    watchdog_.start(stopLimitMs);
}

void GstCaptureStream::writerFailed(const PlatformError& error) {
    watchdog_.stop();
    stopPipeline();
    state_ = State::done;
    // The fragments written so far stay in the file.
    delegate_->recordingOutputDidFail(this, error);
}

void GstCaptureStream::finalise() {
    watchdog_.stop();
    stopPipeline();
    state_ = State::finalising;
    // The fragmented file is complete and playable now; the remux only makes it a regular MP4.
    // If that fails, the fragmented file is kept and is still the finished recording.
    remux_ = std::make_unique<Mp4Remux>(outputPath_, [this](std::optional<PlatformError>) {
        watchdog_.stop();
        state_ = State::done;
        delegate_->recordingOutputDidFinishRecording(this);
    });
    remux_->start();
    // A remux that stalls must not hold the recording in "stopping": past this limit the
    // fragmented file is the finished recording (a remux copies, about 20 MiB/s at the least).
    const qint64 size = QFileInfo(outputPath_).size();
    watchdog_.start(int(std::min<qint64>(remuxLimitMs + size / (20 * 1024 * 1024) * 1000,
                                         std::numeric_limits<int>::max())));
}

void GstCaptureStream::stopPipeline() {
    if (pipeline_) {
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
}

void GstCaptureStream::timedOut() {
    if (state_ == State::starting) {
        failStart(startError(CaptureErrors::failedToStart,
                             QStringLiteral("Захват экрана не начался вовремя.")));
    } else if (state_ == State::stopping) {
        // Whatever reached the file is kept and finished as it is.
        finalise();
    } else if (state_ == State::finalising) {
        if (remux_->replacing()) {
            // The regular file is being renamed over the recording: a reader now could see
            // either file. The rename ends soon and reports through the remux's own callback.
            return;
        }
        remux_.reset();
        state_ = State::done;
        delegate_->recordingOutputDidFinishRecording(this);
    }
}
