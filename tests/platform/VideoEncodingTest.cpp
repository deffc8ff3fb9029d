/*
 * Checks the choice of an H.264 encoder, first with a scripted probe and then with the real one.
 * The scripted cases cover the order of preference on any machine, while the last test depends on
 * which encoders are installed.
 */
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <QByteArrayList>
#include <cstring>

#include "platform/linux/capture/GstSupport.h"
#include "platform/linux/capture/VideoEncoding.h"

namespace {

struct ChoiceCase {
    const char* name;
    QByteArrayList working;
    const char* chosen;
};

class EncoderChoice : public ::testing::TestWithParam<ChoiceCase> {};

}  // namespace

TEST_P(EncoderChoice, PrefersAWorkingHardwareEncoder) {
    const ChoiceCase& choice = GetParam();
    QByteArrayList asked;
    // Notes every factory it is asked about, so the test can check the questions as well as the
    // answer.
    const char* chosen = chooseH264Encoder([&](const char* factory) {
        asked.append(factory);
        return choice.working.contains(factory);
    });
    EXPECT_STREQ(chosen, choice.chosen);
    EXPECT_FALSE(asked.contains(softwareH264Encoder)) << "x264 is the fallback, never probed";
}

// With both hardware encoders working vaH264Encoder wins; with none, the software one is returned
// without a probe.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderChoice,
    ::testing::Values(ChoiceCase{"none", {}, softwareH264Encoder},
                      ChoiceCase{"vaapiOnly", {vaapiH264Encoder}, vaapiH264Encoder},
                      ChoiceCase{"vaOnly", {vaH264Encoder}, vaH264Encoder},
                      ChoiceCase{"both", {vaapiH264Encoder, vaH264Encoder}, vaH264Encoder}),
    [](const auto& info) { return std::string(info.param.name); });

// The probe encodes for real: x264 works here, a missing element does not, and a machine
// without a VA-API device falls back to x264.
TEST(EncoderProbe, TellsWorkingEncodersFromMissingOnes) {
    EXPECT_TRUE(h264EncoderWorks(softwareH264Encoder));
    EXPECT_FALSE(h264EncoderWorks("nosuchh264enc"));
    for (const char* hardware : {vaH264Encoder, vaapiH264Encoder}) {
        gst::ensureInitialised();
        GstElementFactory* factory = gst_element_factory_find(hardware);
        // The lookup returns a reference that the caller owns, so it is released before the skip,
        // which leaves the test at once.
        if (factory) {
            gst_object_unref(factory);
            GTEST_SKIP() << hardware << " is installed here; the fallback is not reachable";
        }
    }
    EXPECT_STREQ(h264EncoderOfThisMachine(), softwareH264Encoder);
}
