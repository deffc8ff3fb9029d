/*
 * Helpers that build GStreamer pipelines and turn their failures into PlatformError. Elements are
 * made inside a bin and then linked in order; a failure at either step throws in the capture error
 * domain. ensureInitialised() has to come first, since elements cannot be made before gst_init().
 */
#include "platform/linux/GstSupport.h"

#include "platform/ScreenCapture.h"
#include "platform/linux/YuvScreenConvert.h"

namespace gst {

void ensureInitialised() {
    // The static's initialiser runs once, even when several threads arrive together; later calls
    // cost only the check.
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        registerYuvScreenConvert();
        return true;
    }();
    (void)initialised;
}

GstElement* add(GstBin* bin, const char* factory, int code) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element) {
        throw PlatformError(
            CaptureErrors::domain, code,
            QStringLiteral("Не найден модуль GStreamer «%1».").arg(QString::fromUtf8(factory)));
    }
    // The bin takes over the element's floating reference, so callers get a borrowed pointer and
    // must not unref it.
    gst_bin_add(bin, element);
    return element;
}

GstElement* addCaps(GstBin* bin, const char* caps) {
    GstElement* filter = add(bin, "capsfilter", CaptureErrors::failedToStart);
    GstCaps* parsed = gst_caps_from_string(caps);
    g_object_set(filter, "caps", parsed, nullptr);
    // The filter holds its own reference to the caps by now, so the parsed one is given up.
    gst_caps_unref(parsed);
    return filter;
}

void link(std::initializer_list<GstElement*> chain, int code) {
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
        // The first element has no predecessor: a chain of three makes two links.
        if (previous && !gst_element_link(previous, element)) {
            throw PlatformError(CaptureErrors::domain, code,
                                QStringLiteral("Не удалось соединить «%1» и «%2».")
                                    .arg(QString::fromUtf8(GST_ELEMENT_NAME(previous)),
                                         QString::fromUtf8(GST_ELEMENT_NAME(element))));
        }
        previous = element;
    }
}

PlatformError errorOf(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    PlatformError result(QString::fromUtf8(error ? g_quark_to_string(error->domain) : "gstreamer"),
                         error ? error->code : 0,
                         error && error->message ? QString::fromUtf8(error->message)
                                                 : QStringLiteral("Неизвестная ошибка GStreamer."));
    // The result already holds copies of the texts, so the parsed originals can be freed.
    g_clear_error(&error);
    g_free(debug);
    return result;
}

PlatformError captureErrorOf(GstMessage* message, int code) {
    return PlatformError(CaptureErrors::domain, code, errorOf(message).description());
}

}  // namespace gst
