#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <cerrno>

#include "platform/linux/capture/GstSupport.h"

// What the user reads when GStreamer reports an error: a Russian sentence, the system error's
// own where GStreamer names one, never GStreamer's English text (kept as the detail). Errors
// that cannot be caused here for real (a root test process passes every permission check) are
// posted as GStreamer's file elements post them.

namespace {

struct ErrorTextCase {
    const char* name;
    GQuark domain;
    int code;
    // GStreamer's debug text: "%s" is replaced by the system's text for `errorNumber`.
    const char* debug;
    int errorNumber;
    const char* text;
};

// An error message as an element posts it.
gst::MessageRef posted(const ErrorTextCase& each, const char* text) {
    GError* error = g_error_new_literal(each.domain, each.code, text);
    QByteArray debug(each.debug ? each.debug : "");
    debug.replace("%s", g_strerror(each.errorNumber));
    GstMessage* message =
        gst_message_new_error(nullptr, error, each.debug ? debug.constData() : nullptr);
    g_error_free(error);
    return gst::MessageRef(message, gst_message_unref);
}

class GstErrorText : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(GstErrorText, IsRussianWithGStreamersTextAsDetail) {
    gst::ensureInitialised();
    const ErrorTextCase& each = GetParam();
    const char* english = "Could not open file \"/x/y.mp4\" for writing.";
    const gst::MessageRef message = posted(each, english);

    const PlatformError described = gst::errorOf(message.get());
    EXPECT_EQ(described.description(), each.text);
    EXPECT_EQ(described.code(), each.code);
    EXPECT_TRUE(described.detail().startsWith(english)) << described.detail().toStdString();

    const PlatformError capture = gst::captureErrorOf(message.get(), 7);
    EXPECT_EQ(capture.description(), each.text);
    EXPECT_EQ(capture.code(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, GstErrorText,
    ::testing::Values(
        ErrorTextCase{"NoSpaceLeft", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, nullptr,
                      0, "На диске недостаточно места."},
        ErrorTextCase{"QuotaExceeded", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "%s", EDQUOT,
                      "На диске недостаточно места."},
        ErrorTextCase{"PermissionDenied", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE,
                      "system error: %s", EACCES, "Нет прав на доступ к файлу."},
        ErrorTextCase{"ReadOnlyFileSystem", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE,
                      "system error: %s", EROFS, "Диск доступен только для чтения."},
        ErrorTextCase{"InputOutput", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "%s", EIO,
                      "Диск не смог прочитать или записать данные."},
        ErrorTextCase{"FileTooLarge", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "%s", EFBIG,
                      "Файл слишком велик."},
        ErrorTextCase{"FolderGone", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE,
                      "system error: %s", ENOENT, "Файл не найден."},
        ErrorTextCase{"NotAuthorised", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED,
                      nullptr, 0, "Нет прав на доступ к файлу."},
        ErrorTextCase{"DeviceUnavailable", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ,
                      "Connection refused", 0, "Не удалось открыть устройство или файл записи."},
        ErrorTextCase{"NotNegotiated", GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, nullptr, 0,
                      "Не удалось обработать видео или звук."},
        ErrorTextCase{"CoreFailure", GST_CORE_ERROR, GST_CORE_ERROR_FAILED, nullptr, 0,
                      "Внутренняя ошибка записи."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
