#include "platform/linux/audio/GstAudioMonitor.h"

#include "platform/base/OffThread.h"
#include "platform/base/SerialQueue.h"
#include "platform/linux/audio/PulseConnection.h"
#include "platform/linux/capture/AppSinkSamples.h"

namespace {

const char* const clientName = "Vornic Dededada";
// A monitor that does not open within this long has failed to start.
constexpr GstClockTime startLimit = 5 * GST_SECOND;

// The source that replays what the default output plays: the computer's sound.
QByteArray monitorOfDefaultOutput() {
    const QByteArray monitor = PulseConnection::shared()->snapshot().defaultOutputMonitor;
    // The sound server resolves this name itself when the connection has not answered yet.
    return monitor.isEmpty() ? QByteArrayLiteral("@DEFAULT_MONITOR@") : monitor;
}

// The first error the pipeline reported, or a general one.
PlatformError startFailure(GstElement* pipeline) {
    gst::Ref<GstBus> bus(gst_element_get_bus(pipeline));
    if (GstMessage* error = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
        const PlatformError failure = gst::captureErrorOf(error, CaptureErrors::failedToStart);
        gst_message_unref(error);
        return failure;
    }
    return PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart,
                         QStringLiteral("Звук компьютера не удалось открыть."));
}

// Blocks until the pipeline plays or fails; stops it again on failure.
bool play(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstState reached = GST_STATE_NULL;
    const GstStateChangeReturn result =
        gst_element_get_state(pipeline, &reached, nullptr, startLimit);
    return result != GST_STATE_CHANGE_FAILURE && reached == GST_STATE_PLAYING;
}

}  // namespace

GstAudioMonitor::GstAudioMonitor(SampleBufferDelegate* delegate, SerialQueue* queue)
    : delegate_(delegate), queue_(queue) {
    gst::ensureInitialised();
}

GstAudioMonitor::~GstAudioMonitor() {
    if (pipeline_) {
        // Joins the streaming thread: no buffer is delivered after this.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
}

gst::Ref<GstElement> GstAudioMonitor::buildPipeline() {
    gst::Ref<GstElement> pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("monitor"))));
    GstBin* bin = GST_BIN(pipeline.get());
    const int code = CaptureErrors::failedToStart;
    GstElement* source = gst::add(bin, "pulsesrc", code);
    g_object_set(source, "client-name", clientName, "device", monitorOfDefaultOutput().constData(),
                 nullptr);
    GstElement* convert = gst::add(bin, "audioconvert", code);
    GstElement* format = gst::addCaps(bin, gst::interleavedFloats);
    GstElement* sink = gst::add(bin, "appsink", code);
    gst::configureLevelSink(sink);
    g_signal_connect(sink, "new-sample", G_CALLBACK(&GstAudioMonitor::onSample), this);
    gst::link({source, convert, format, sink}, code);
    return pipeline;
}

QCoro::Task<void> GstAudioMonitor::startCapture() {
    if (pipeline_) {
        throw PlatformError(CaptureErrors::domain, CaptureErrors::attemptToStartStreamState,
                            QStringLiteral("Звук компьютера уже снимается."));
    }
    pipeline_ = buildPipeline();
    // The thread pool holds its own reference: the wait does not depend on this object.
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(pipeline_.get()));
    const bool playing = co_await offThread([pipeline] {
        gst::Ref<GstElement> held(pipeline);
        return play(held.get());
    });
    if (!playing) {
        const PlatformError failure = startFailure(pipeline_.get());
        co_await stopCapture();
        throw failure;
    }
}

QCoro::Task<void> GstAudioMonitor::stopCapture() {
    if (!pipeline_) {
        co_return;
    }
    GstElement* pipeline = pipeline_.release();
    co_await offThread([pipeline] {
        gst::Ref<GstElement> held(pipeline);
        gst_element_set_state(held.get(), GST_STATE_NULL);
        return true;
    });
}

GstFlowReturn GstAudioMonitor::onSample(GstElement* sink, gpointer self) {
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (sample) {
        static_cast<GstAudioMonitor*>(self)->deliver(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

void GstAudioMonitor::deliver(GstSample* sample) {
    std::optional<SampleBuffer> samples = gst::floatSamplesOf(sample);
    if (!samples) {
        return;
    }
    queue_->post([delegate = delegate_, samples = std::move(*samples)] {
        delegate->stream(samples, StreamOutputType::audio);
    });
}
