#include "platform/linux/capture/YuvScreenConvert.h"

#include <gst/video/gstvideofilter.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <cstring>
#include <vector>

namespace {

struct YuvScreenConvert {
    GstVideoFilter parent;
    // The frame scaled to the output size, before the colour conversion; allocated in init.
    std::vector<guint8>* scaled;
    // With "drop-repeats": the last frame let through, held (and mapped) to compare the next
    // one with. A screen source allocates another image while we hold this one.
    gboolean dropRepeats;
    gboolean holding;
    GstVideoFrame previous;
    // The time of the last frame dropped since `previous` was passed on, if any: at the end of
    // the stream the held picture is passed on once more with it, so the picture runs until the
    // last moment that was grabbed.
    GstClockTime droppedAt;
    GstClockTime droppedDuration;
};

// A still screen still gets a frame this often, so that the picture track runs the whole length
// of the recording (players and the service take its end for the end of the picture).
constexpr GstClockTime repeatEvery = GST_SECOND;

enum { propertyDropRepeats = 1 };

struct YuvScreenConvertClass {
    GstVideoFilterClass parent;
};

G_DEFINE_TYPE(YuvScreenConvert, yuv_screen_convert, GST_TYPE_VIDEO_FILTER)

// libyuv's "ARGB" is GStreamer's BGRA: the bytes in memory are blue, green, red, alpha.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ BGRx, BGRA }")));
GstStaticPadTemplate sourceTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) NV12, width = " GST_VIDEO_SIZE_RANGE
                    ", height = " GST_VIDEO_SIZE_RANGE ", framerate = " GST_VIDEO_FPS_RANGE
                    ", colorimetry = (string) bt601"));

// Either side may have any size; the format and the colours are what change.
GstCaps* transformCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* structure = gst_structure_copy(gst_caps_get_structure(caps, i));
        gst_structure_remove_fields(structure, "format", "width", "height", "colorimetry",
                                    "chroma-site", "pixel-aspect-ratio", nullptr);
        if (direction == GST_PAD_SINK) {
            gst_structure_set(structure, "format", G_TYPE_STRING, "NV12", "colorimetry",
                              G_TYPE_STRING, "bt601", nullptr);
        } else {
            GValue formats = G_VALUE_INIT;
            GValue format = G_VALUE_INIT;
            gst_value_list_init(&formats, 2);
            g_value_init(&format, G_TYPE_STRING);
            for (const char* name : {"BGRx", "BGRA"}) {
                g_value_set_string(&format, name);
                gst_value_list_append_value(&formats, &format);
            }
            gst_structure_take_value(structure, "format", &formats);
            g_value_unset(&format);
        }
        result = gst_caps_merge_structure(result, structure);
    }
    if (filter) {
        GstCaps* intersection = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = intersection;
    }
    return result;
}

void releasePrevious(YuvScreenConvert* self) {
    if (self->holding) {
        gst_video_frame_unmap(&self->previous);
        self->holding = FALSE;
    }
}

bool samePicture(const GstVideoFrame& a, const GstVideoFrame& b) {
    const int width = GST_VIDEO_FRAME_WIDTH(&a), height = GST_VIDEO_FRAME_HEIGHT(&a);
    if (GST_VIDEO_FRAME_WIDTH(&b) != width || GST_VIDEO_FRAME_HEIGHT(&b) != height) {
        return false;
    }
    const auto* rowA = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&a, 0));
    const auto* rowB = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&b, 0));
    const int strideA = GST_VIDEO_FRAME_PLANE_STRIDE(&a, 0);
    const int strideB = GST_VIDEO_FRAME_PLANE_STRIDE(&b, 0);
    // Moving content usually differs within the first rows compared: the middle band first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < height; ++y) {
            const bool middle = y >= height / 3 && y < height * 2 / 3;
            if (middle == (pass == 0) &&
                std::memcmp(rowA + std::ptrdiff_t(y) * strideA, rowB + std::ptrdiff_t(y) * strideB,
                            std::size_t(width) * 4) != 0) {
                return false;
            }
        }
    }
    return true;
}

GstFlowReturn convert(YuvScreenConvert* self, const GstVideoFrame* in, GstVideoFrame* out);

GstFlowReturn transformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    auto* self = reinterpret_cast<YuvScreenConvert*>(filter);
    if (self->dropRepeats) {
        // A screen that did not change since the last frame gives nothing new to encode.
        const GstClockTime time = GST_BUFFER_PTS(in->buffer);
        const GstClockTime last = self->holding ? GST_BUFFER_PTS(self->previous.buffer) : 0;
        const bool recent = GST_CLOCK_TIME_IS_VALID(time) && GST_CLOCK_TIME_IS_VALID(last) &&
                            time < last + repeatEvery;
        if (self->holding && recent && samePicture(self->previous, *in)) {
            self->droppedAt = time;
            self->droppedDuration = GST_BUFFER_DURATION(in->buffer);
            return GST_BASE_TRANSFORM_FLOW_DROPPED;
        }
        releasePrevious(self);
        self->droppedAt = GST_CLOCK_TIME_NONE;
        self->holding = gst_video_frame_map(&self->previous, &in->info, in->buffer, GST_MAP_READ);
    }
    return convert(self, in, out);
}

GstFlowReturn convert(YuvScreenConvert* self, const GstVideoFrame* in, GstVideoFrame* out) {
    const int width = GST_VIDEO_FRAME_WIDTH(out);
    const int height = GST_VIDEO_FRAME_HEIGHT(out);
    auto* source = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0));
    int sourceStride = GST_VIDEO_FRAME_PLANE_STRIDE(in, 0);
    if (GST_VIDEO_FRAME_WIDTH(in) != width || GST_VIDEO_FRAME_HEIGHT(in) != height) {
        // Averaging boxes keep small text legible when a large screen is scaled down.
        self->scaled->resize(std::size_t(width) * height * 4);
        libyuv::ARGBScale(source, sourceStride, GST_VIDEO_FRAME_WIDTH(in),
                          GST_VIDEO_FRAME_HEIGHT(in), self->scaled->data(), width * 4, width,
                          height, libyuv::kFilterBox);
        source = self->scaled->data();
        sourceStride = width * 4;
    }
    const int failed = libyuv::ARGBToNV12(source, sourceStride,
                                          static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
                                          GST_VIDEO_FRAME_PLANE_STRIDE(out, 0),
                                          static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(out, 1)),
                                          GST_VIDEO_FRAME_PLANE_STRIDE(out, 1), width, height);
    return failed ? GST_FLOW_ERROR : GST_FLOW_OK;
}

// Passes the held picture on once more, stamped with the last repeat that was dropped.
void passLastRepeat(YuvScreenConvert* self) {
    if (!self->holding || !GST_CLOCK_TIME_IS_VALID(self->droppedAt)) {
        return;
    }
    GstVideoInfo* info = &self->parent.out_info;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(info), nullptr);
    GstVideoFrame out;
    if (!gst_video_frame_map(&out, info, buffer, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    const GstFlowReturn converted = convert(self, &self->previous, &out);
    gst_video_frame_unmap(&out);
    if (converted != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return;
    }
    GST_BUFFER_PTS(buffer) = self->droppedAt;
    GST_BUFFER_DURATION(buffer) = self->droppedDuration;
    self->droppedAt = GST_CLOCK_TIME_NONE;
    gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(&self->parent), buffer);
}

gboolean sinkEvent(GstBaseTransform* transform, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        passLastRepeat(reinterpret_cast<YuvScreenConvert*>(transform));
    }
    return GST_BASE_TRANSFORM_CLASS(yuv_screen_convert_parent_class)->sink_event(transform, event);
}

gboolean stop(GstBaseTransform* transform) {
    releasePrevious(reinterpret_cast<YuvScreenConvert*>(transform));
    reinterpret_cast<YuvScreenConvert*>(transform)->droppedAt = GST_CLOCK_TIME_NONE;
    return TRUE;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    if (id == propertyDropRepeats) {
        reinterpret_cast<YuvScreenConvert*>(object)->dropRepeats = g_value_get_boolean(value);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    if (id == propertyDropRepeats) {
        g_value_set_boolean(value, reinterpret_cast<YuvScreenConvert*>(object)->dropRepeats);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
}

void finalize(GObject* object) {
    releasePrevious(reinterpret_cast<YuvScreenConvert*>(object));
    delete reinterpret_cast<YuvScreenConvert*>(object)->scaled;
    G_OBJECT_CLASS(yuv_screen_convert_parent_class)->finalize(object);
}

void yuv_screen_convert_class_init(YuvScreenConvertClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    G_OBJECT_CLASS(klass)->set_property = setProperty;
    G_OBJECT_CLASS(klass)->get_property = getProperty;
    g_object_class_install_property(
        G_OBJECT_CLASS(klass), propertyDropRepeats,
        g_param_spec_boolean("drop-repeats", "Drop repeats",
                             "Drop a frame that is the same picture as the one before", FALSE,
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    GST_BASE_TRANSFORM_CLASS(klass)->stop = stop;
    GST_BASE_TRANSFORM_CLASS(klass)->sink_event = sinkEvent;
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &sourceTemplate);
    gst_element_class_set_static_metadata(
        element, "Screen frames to NV12", "Filter/Converter/Video",
        "BGRx or BGRA to NV12 at any size, with libyuv", "Vornic Dededada");
    GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = transformCaps;
    GST_VIDEO_FILTER_CLASS(klass)->transform_frame = transformFrame;
}

void yuv_screen_convert_init(YuvScreenConvert* self) {
    self->scaled = new std::vector<guint8>();
    self->droppedAt = GST_CLOCK_TIME_NONE;
}

}  // namespace

namespace gst {

void registerYuvScreenConvert() {
    gst_element_register(nullptr, yuvScreenConvert, GST_RANK_NONE, yuv_screen_convert_get_type());
}

}  // namespace gst
