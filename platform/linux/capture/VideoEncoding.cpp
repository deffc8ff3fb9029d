/*
 * Finds a usable H.264 encoder by trial: a candidate must carry a few test frames through a short
 * pipeline, and the first to manage it is taken. The software encoder is the fallback and is not
 * tried out.
 */
#include "platform/linux/capture/VideoEncoding.h"

#include <gst/gst.h>

#include "platform/linux/capture/GstSupport.h"

const char* chooseH264Encoder(const std::function<bool(const char* factory)>& works) {
    for (const char* factory : {vaH264Encoder, vaapiH264Encoder}) {
        if (works(factory)) {
            return factory;
        }
    }
    return softwareH264Encoder;
}

bool h264EncoderWorks(const char* factory) {
    gst::ensureInitialised();
    gst::Ref<GstElementFactory> found(gst_element_factory_find(factory));
    if (!found) {
        return false;
    }
    const QByteArray description =
        QByteArray("videotestsrc num-buffers=3 ! video/x-raw,format=NV12,width=320,height=240 ! ") +
        factory + " ! fakesink";
    GError* error = nullptr;
    GstElement* made = gst_parse_launch(description.constData(), &error);
    // The parser returns a floating reference; sinking it gives the Ref one of its own to release,
    // also when an error came with a partly built pipeline.
    gst::Ref<GstElement> pipeline(made ? GST_ELEMENT(gst_object_ref_sink(made)) : nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    if (!pipeline) {
        return false;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst::Ref<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // After three frames the source ends the stream. No message within five seconds gives null,
    // which counts as not working.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus.get(), 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool encoded = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) {
        gst_message_unref(message);
    }
    // GStreamer requires the NULL state before the last reference goes.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return encoded;
}

const char* h264EncoderOfThisMachine() {
    // Tried once per process; the first call blocks while the candidates run, later ones return
    // the stored name.
    static const char* const chosen = chooseH264Encoder(h264EncoderWorks);
    return chosen;
}
