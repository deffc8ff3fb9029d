#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "platform/linux/capture/GstSupport.h"
#include "platform/linux/capture/Mp4Remux.h"
#include "support/CaptureTestSupport.h"

namespace {

// Drops the samples of a branch whose time falls in [from, to): a stall of that source.
GstPadProbeReturn dropWindow(GstPad*, GstPadProbeInfo* info, gpointer window) {
    const auto* limits = static_cast<const GstClockTime*>(window);
    const GstClockTime time = GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info));
    return time >= limits[0] && time < limits[1] ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// Writes six seconds of picture and sound as the recorder does (fragments of half a second),
// with the sound missing from `from` to `to` seconds.
void writeFragmented(const QString& path, double from, double to) {
    gst::ensureInitialised();
    const QByteArray description =
        "videotestsrc num-buffers=180 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
        "x264enc speed-preset=ultrafast tune=zerolatency ! h264parse ! queue ! m.video_0 "
        "audiotestsrc num-buffers=282 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! "
        "identity name=cut ! voaacenc ! aacparse ! queue ! m.audio_0 "
        "mp4mux name=m fragment-duration=500 ! filesink location=\"" +
        path.toUtf8() + "\"";
    GError* error = nullptr;
    gst::Ref<GstElement> pipeline(
        GST_ELEMENT(gst_object_ref_sink(gst_parse_launch(description.constData(), &error))));
    ASSERT_EQ(error, nullptr) << error->message;
    static GstClockTime window[2];
    window[0] = GstClockTime(from * GST_SECOND);
    window[1] = GstClockTime(to * GST_SECOND);
    gst::Ref<GstElement> cut(gst_bin_get_by_name(GST_BIN(pipeline.get()), "cut"));
    gst::Ref<GstPad> pad(gst_element_get_static_pad(cut.get(), "src"));
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, dropWindow, window, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst::Ref<GstBus> bus(gst_element_get_bus(pipeline.get()));
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus.get(), 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
    gst_message_unref(message);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

struct HoleCase {
    const char* name;
    double from;
    double to;
};

class RemuxOfSoundHoles : public ::testing::TestWithParam<HoleCase> {};

}  // namespace

// A recording whose sound stalled for a while (or began late) is still remuxed whole: the
// picture of the stall waits for the sound that follows instead of stopping the remux.
TEST_P(RemuxOfSoundHoles, KeepEveryFrameAndFinish) {
    const HoleCase& hole = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath("recording.mp4");
    writeFragmented(path, hole.from, hole.to);
    ASSERT_TRUE(capture::boxesOf(path).contains("moof"));
    const std::size_t frames = capture::packetTimes(path, "v").size();
    const std::size_t sounds = capture::packetTimes(path, "a").size();

    std::optional<std::optional<PlatformError>> outcome;
    Mp4Remux remux(path, [&](std::optional<PlatformError> failure) { outcome = failure; });
    remux.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30'000))
        << "the remux stalled";
    ASSERT_FALSE(outcome->has_value()) << outcome->value().description().toStdString();
    const QStringList boxes = capture::boxesOf(path);
    EXPECT_FALSE(boxes.contains("moof")) << boxes.join(' ').toStdString();
    EXPECT_EQ(capture::packetTimes(path, "v").size(), frames);
    EXPECT_EQ(capture::packetTimes(path, "a").size(), sounds);
}

INSTANTIATE_TEST_SUITE_P(Cases, RemuxOfSoundHoles,
                         ::testing::Values(HoleCase{"threeSecondsInTheMiddle", 1.5, 4.5},
                                           HoleCase{"lateStart", 0.0, 2.5},
                                           HoleCase{"none", 0.0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });
