#include "platform/linux/capture/KeyframeClock.h"

#include <gst/video/video-event.h>

#include "platform/linux/capture/GstSupport.h"

namespace {

struct KeyframeClock {
    GstClockTime every;
    GstClockTime last = GST_CLOCK_TIME_NONE;
};

GstPadProbeReturn beforeFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* clock = static_cast<KeyframeClock*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime time = GST_BUFFER_PTS(buffer);
    // The frame nearest to the moment takes the keyframe, though it be stamped a little early.
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    const GstClockTime early = GST_CLOCK_TIME_IS_VALID(duration) ? duration / 2 : 0;
    if (!GST_CLOCK_TIME_IS_VALID(time)) {
        return GST_PAD_PROBE_OK;
    }
    if (!GST_CLOCK_TIME_IS_VALID(clock->last)) {
        clock->last = time;
    } else if (time + early >= clock->last + clock->every) {
        clock->last = time;
        // Reaches the encoder ahead of this frame, on this very thread.
        gst_pad_send_event(
            pad, gst_video_event_new_downstream_force_key_unit(
                     GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, TRUE, 0));
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

namespace gst {

void forceKeyframesEvery(GstElement* encoder, GstClockTime every) {
    Ref<GstPad> pad(gst_element_get_static_pad(encoder, "sink"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, beforeFrame, new KeyframeClock{every},
                      [](gpointer data) { delete static_cast<KeyframeClock*>(data); });
}

}  // namespace gst
