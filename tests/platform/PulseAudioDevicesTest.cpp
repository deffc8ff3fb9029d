#include <gtest/gtest.h>

#include "platform/linux/PulseAudioDevices.h"

// Runs beside the private sound server of tests/env/with-pulse.sh: two null sinks (whose
// monitors are not microphones) and the virtual source "test_mic".
TEST(PulseAudioDevices, ListsRealInputsAndNoMonitors) {
    PulseAudioDevices devices;
    const QList<CaptureDevice> inputs = devices.inputDevices();
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.first().uniqueID, "test_mic");
    EXPECT_FALSE(inputs.first().localizedName.isEmpty());
    EXPECT_EQ(devices.defaultInput(), "test_mic");
    // The default output is the null sink "speakers", described as "Speakers".
    EXPECT_EQ(devices.defaultOutputName(), "Speakers");
}

TEST(PulseAudioDevices, NoSoundServerMeansNoDevices) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    PulseAudioDevices devices;
    EXPECT_TRUE(devices.inputDevices().isEmpty());
    EXPECT_EQ(devices.defaultInput(), "");
    EXPECT_EQ(devices.defaultOutputName(), "");
}
