/*
 * Maps a sample's buffer, reads the channel count from its caps and copies the bytes into a
 * SampleBuffer.
 */
#include "platform/linux/capture/AppSinkSamples.h"

namespace gst {

namespace {

int channelsOf(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int channels = 0;
    if (!structure || !gst_structure_get_int(structure, "channels", &channels)) {
        return 0;
    }
    return channels;
}

}  // namespace

std::optional<SampleBuffer> floatSamplesOf(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return std::nullopt;
    }
    SampleBuffer samples;
    const int channels = channelsOf(sample);
    if (channels > 0) {
        samples.format = AudioFormat{AudioFormat::Sample::float32, channels, true};
        // A frame holds one float per channel: 3840 bytes of stereo make 480 frames.
        samples.frames = qint64(map.size) / (qint64(sizeof(float)) * channels);
    }
    // Copied before the unmap, since the mapped memory is valid only until then.
    samples.data = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
    gst_buffer_unmap(buffer, &map);
    return samples;
}

void configureLevelSink(GstElement* sink) {
    // With eight buffers waiting, a ninth pushes out the oldest instead of blocking the pipeline.
    g_object_set(sink, "emit-signals", TRUE, "sync", FALSE, "max-buffers", 8, "drop", TRUE,
                 nullptr);
}

}  // namespace gst
