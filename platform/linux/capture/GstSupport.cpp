/*
 * Builds pipelines with exceptions in place of GStreamer's null and false returns, and turns its
 * error messages into PlatformError. Elements go into a bin first, which then owns them, and are
 * linked afterwards through bare pointers. On the error side errorOf() does the parsing and
 * freeing, and captureErrorOf() only relabels its result.
 */
#include "platform/linux/capture/GstSupport.h"

#include <array>
#include <cerrno>

#include "platform/ScreenCapture.h"
#include "platform/base/SystemErrorText.h"
#include "platform/linux/capture/YuvScreenConvert.h"

namespace {

// The system error that GStreamer's file elements put into an error's debug text (the system's
// own wording, "system error: No space left on device"), 0 when there is none of these.
int systemErrorIn(const gchar* debug) {
    if (!debug) {
        return 0;
    }
    constexpr std::array known{ENOSPC, EDQUOT, EACCES, EPERM,   EROFS,
                               EIO,    EFBIG,  ENOENT, ENOTDIR, EISDIR};
    // GStreamer words system errors with g_strerror too, in the same process, so the comparison
    // holds in whatever language the locale gives.
    const QString text = QString::fromUtf8(debug);
    for (const int number : known) {
        if (text.contains(QString::fromUtf8(g_strerror(number)))) {
            return number;
        }
    }
    return 0;
}

// The sentence for the user. GStreamer's own message is English whatever the interface's
// language, and names its elements: it stays in the error's detail.
QString userText(const GError* error, const gchar* debug) {
    if (!error) {
        return QStringLiteral("Неизвестная ошибка GStreamer.");
    }
    // From the most exact to the vaguest: a full disk has its own code and needs no debug text, a
    // system error found in the text comes next, and the bare code decides only after that. A
    // failed open whose text names EROFS is thus reported as a read-only file system, not with the
    // general sentence.
    if (error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) {
            return systemErrorText(ENOSPC);
        }
        if (const int number = systemErrorIn(debug)) {
            return systemErrorText(number);
        }
        if (error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) {
            return systemErrorText(EACCES);
        }
        return QStringLiteral("Не удалось открыть устройство или файл записи.");
    }
    if (error->domain == GST_STREAM_ERROR) {
        return QStringLiteral("Не удалось обработать видео или звук.");
    }
    return QStringLiteral("Внутренняя ошибка записи.");
}

}  // namespace

namespace gst {

void ensureInitialised() {
    // A local static is initialised once even when threads race here, and the others wait for it.
    // gst_init comes first because the rest of GStreamer may be used only after it.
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
    // The bin takes over the new element's floating reference, so callers must not unref the
    // pointer they get back.
    gst_bin_add(bin, element);
    return element;
}

GstElement* addCaps(GstBin* bin, const char* caps) {
    GstElement* filter = add(bin, "capsfilter", CaptureErrors::failedToStart);
    GstCaps* parsed = gst_caps_from_string(caps);
    g_object_set(filter, "caps", parsed, nullptr);
    // The filter's property holds its own reference; this one belongs to the parse.
    gst_caps_unref(parsed);
    return filter;
}

void link(std::initializer_list<GstElement*> chain, int code) {
    // For {a, b, c} the first pass only remembers a, then a-b and b-c are linked. If b-c is
    // refused, a-b stays linked.
    GstElement* previous = nullptr;
    for (GstElement* element : chain) {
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
    QString detail = error && error->message ? QString::fromUtf8(error->message) : QString();
    if (debug) {
        detail += QStringLiteral(" (") + QString::fromUtf8(debug) + u')';
    }
    // Built before the frees below, since it still reads the error and debug text. trimmed()
    // removes the leading space left when there is debug text but no message.
    PlatformError result(QString::fromUtf8(error ? g_quark_to_string(error->domain) : "gstreamer"),
                         error ? error->code : 0, userText(error, debug), detail.trimmed());
    g_clear_error(&error);
    g_free(debug);
    return result;
}

PlatformError captureErrorOf(GstMessage* message, int code) {
    const PlatformError error = errorOf(message);
    return PlatformError(CaptureErrors::domain, code, error.description(), error.detail());
}

}  // namespace gst
