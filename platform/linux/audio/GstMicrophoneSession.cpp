/*
 * Feeds microphone sound to a delegate through a GStreamer pipeline that runs from pulsesrc over
 * audioconvert and a float format to an appsink. Setup has an order: an input is made and added,
 * then an output, and then startRunning() builds the pipeline from them. Buffers arrive on
 * GStreamer's streaming thread in onSample(), and deliver() moves them to the serial queue.
 * startRunning() reports no failure itself; callers learn the result from isRunning().
 */
#include "platform/linux/audio/GstMicrophoneSession.h"

#include "platform/ScreenCapture.h"
#include "platform/base/SerialQueue.h"
#include "platform/linux/capture/AppSinkSamples.h"

namespace {

const char* const clientName = "Vornic Dededada";
// A source that does not open within this long counts as not running.
constexpr GstClockTime startLimit = 5 * GST_SECOND;

}  // namespace

struct GstMicrophoneSession::Input : MicrophoneInput {
    QString source;  // "" is the sound server's default input
};

GstMicrophoneSession::GstMicrophoneSession() {
    gst::ensureInitialised();
}

GstMicrophoneSession::~GstMicrophoneSession() {
    stopRunning();
}

std::shared_ptr<MicrophoneInput> GstMicrophoneSession::makeInput(const CaptureDevice& device) {
    // Looked up here so that a missing plugin throws at once, since startRunning() swallows a
    // PlatformError.
    gst::Ref<GstElementFactory> factory(gst_element_factory_find("pulsesrc"));
    if (!factory) {
        throw PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart,
                            QStringLiteral("Нет модуля записи звука GStreamer (pulsesrc)."));
    }
    auto input = std::make_shared<Input>();
    input->source = device.uniqueID;
    return input;
}

// Takes one input, and only of this class's own type; the static cast in addInput() relies on this
// check.
bool GstMicrophoneSession::canAddInput(const MicrophoneInput& input) {
    return !input_ && dynamic_cast<const Input*>(&input) != nullptr;
}

void GstMicrophoneSession::addInput(std::shared_ptr<MicrophoneInput> input) {
    input_ = std::static_pointer_cast<Input>(std::move(input));
}

bool GstMicrophoneSession::canAddOutput(const AudioFormat& format) {
    return input_ && !delegate_ && format.sample == AudioFormat::Sample::float32;
}

// The format is not stored: the pipeline's caps fix interleaved floats, the one sample type
// canAddOutput() accepts.
void GstMicrophoneSession::addOutput(const AudioFormat&, SampleBufferDelegate* delegate,
                                     SerialQueue* queue) {
    delegate_ = delegate;
    queue_ = queue;
}

gst::Ref<GstElement> GstMicrophoneSession::buildPipeline() {
    gst::Ref<GstElement> pipeline(gst_pipeline_new("microphone-level"));
    GstBin* bin = GST_BIN(pipeline.get());
    const int code = CaptureErrors::failedToStart;
    GstElement* source = gst::add(bin, "pulsesrc", code);
    g_object_set(source, "client-name", clientName, nullptr);
    if (!input_->source.isEmpty()) {
        g_object_set(source, "device", input_->source.toUtf8().constData(), nullptr);
    }
    GstElement* convert = gst::add(bin, "audioconvert", code);
    GstElement* format = gst::addCaps(bin, gst::interleavedFloats);
    GstElement* sink = gst::add(bin, "appsink", code);
    gst::configureLevelSink(sink);
    g_signal_connect(sink, "new-sample", G_CALLBACK(&GstMicrophoneSession::onSample), this);
    gst::link({source, convert, format, sink}, code);
    return pipeline;
}

void GstMicrophoneSession::startRunning() {
    if (running_ || !input_) {
        return;
    }
    try {
        pipeline_ = buildPipeline();
    } catch (const PlatformError&) {
        pipeline_.reset();
        return;
    }
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    GstState reached = GST_STATE_NULL;
    // The state change may complete asynchronously, so this blocks the caller until it settles or
    // the limit passes. A source still opening after 5 seconds gives a result that is no failure
    // but a state below PLAYING, hence both checks.
    const GstStateChangeReturn result =
        gst_element_get_state(pipeline_.get(), &reached, nullptr, startLimit);
    running_ = result != GST_STATE_CHANGE_FAILURE && reached == GST_STATE_PLAYING;
    if (!running_) {
        stopRunning();
    }
}

void GstMicrophoneSession::stopRunning() {
    if (pipeline_) {
        // Joins the streaming thread: no buffer is delivered after this.
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
        pipeline_.reset();
    }
    running_ = false;
}

bool GstMicrophoneSession::isRunning() {
    if (running_ && pipeline_) {
        // A source that failed after it started (unplugged, server gone) no longer runs.
        gst::Ref<GstBus> bus(gst_element_get_bus(pipeline_.get()));
        // Does not wait for a message. Popping removes the error, so running_ has to remember it
        // for later calls.
        if (GstMessage* error = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
            gst_message_unref(error);
            running_ = false;
        }
    }
    return running_;
}

GstFlowReturn GstMicrophoneSession::onSample(GstElement* sink, gpointer self) {
    GstSample* sample = nullptr;
    // The signal hands over a reference, released below, or null at the end of the stream.
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (sample) {
        static_cast<GstMicrophoneSession*>(self)->deliver(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

void GstMicrophoneSession::deliver(GstSample* sample) {
    std::optional<SampleBuffer> samples = gst::floatSamplesOf(sample);
    if (!samples || !delegate_ || !queue_) {
        return;
    }
    // The task holds the delegate pointer and the samples but not the session, so queued work does
    // not depend on the session's lifetime.
    queue_->post([delegate = delegate_, samples = std::move(*samples)] {
        delegate->captureOutput(samples);
    });
}
