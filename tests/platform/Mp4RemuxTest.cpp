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
// with the sound missing from `from` to `to` seconds, and the picture from `stillFrom` to
// `stillTo` (a still screen: the recorder leaves out the repeats).
void writeFragmented(const QString& path, double from, double to, double stillFrom = 0,
                     double stillTo = 0) {
    gst::ensureInitialised();
    const QByteArray description =
        "videotestsrc num-buffers=180 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
        "identity name=still ! "
        "x264enc speed-preset=ultrafast tune=zerolatency ! h264parse ! queue ! m.video_0 "
        "audiotestsrc num-buffers=282 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! "
        "identity name=cut ! voaacenc ! aacparse ! queue ! m.audio_0 "
        "mp4mux name=m fragment-duration=500 ! filesink location=\"" +
        path.toUtf8() + "\"";
    GError* error = nullptr;
    gst::Ref<GstElement> pipeline(
        GST_ELEMENT(gst_object_ref_sink(gst_parse_launch(description.constData(), &error))));
    ASSERT_EQ(error, nullptr) << error->message;
    static GstClockTime windows[2][2];
    const double bounds[2][2] = {{from, to}, {stillFrom, stillTo}};
    const char* names[2] = {"cut", "still"};
    for (int i = 0; i < 2; ++i) {
        windows[i][0] = GstClockTime(bounds[i][0] * GST_SECOND);
        windows[i][1] = GstClockTime(bounds[i][1] * GST_SECOND);
        gst::Ref<GstElement> cut(gst_bin_get_by_name(GST_BIN(pipeline.get()), names[i]));
        gst::Ref<GstPad> pad(gst_element_get_static_pad(cut.get(), "src"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, dropWindow, windows[i], nullptr);
    }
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
    double stillFrom = 0;
    double stillTo = 0;
};

class RemuxOfSoundHoles : public ::testing::TestWithParam<HoleCase> {};

}  // namespace

// A recording whose sound stalled for a while (or began late) is still remuxed whole: the
// picture of the stall waits for the sound that follows instead of stopping the remux.
TEST_P(RemuxOfSoundHoles, KeepEveryFrameAndFinish) {
    const HoleCase& hole = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath("recording.mp4");
    writeFragmented(path, hole.from, hole.to, hole.stillFrom, hole.stillTo);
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
    // One sample description a track, whatever the pace of each fragment: players refuse a
    // track with more than 1024.
    EXPECT_EQ(capture::sampleDescriptions(path), (QList<int>{1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RemuxOfSoundHoles,
                         ::testing::Values(HoleCase{"threeSecondsInTheMiddle", 1.5, 4.5},
                                           HoleCase{"lateStart", 0.0, 2.5},
                                           HoleCase{"none", 0.0, 0.0},
                                           // Fragments of 15, 9, 0 and 6 frames.
                                           HoleCase{"aStillStretch", 0.0, 0.0, 1.3, 2.7}),
                         [](const auto& info) { return std::string(info.param.name); });
