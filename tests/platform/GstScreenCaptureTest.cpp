/*
 * Compares the screens and filters that the capture reports with Qt's view of the same X screen.
 * The expected sizes come from the environment variables that describe the server, not from the
 * capture itself. A display is listed first and then turned into a filter; one that matches no
 * screen must give an error instead.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/linux/capture/GstScreenCapture.h"
#include "platform/linux/capture/ScreenIdentity.h"
#include "support/Await.h"

// Runs on the private X server of tests/env/with-xvfb.sh: one screen of VORNIC_XVFB_SCREEN
// pixels (1920x1080 unless set). It runs twice: as it is, and with QT_SCALE_FACTOR=2, where a
// point is two pixels and the sizes in points halve while the region in pixels stays.
namespace {

QSize xvfbPixels() {
    // "1920x1080x24" splits into 1920, 1080 and 24, and the last part is not used. A missing part
    // reads as 0.
    const QStringList parts = qEnvironmentVariable("VORNIC_XVFB_SCREEN", "1920x1080x24").split('x');
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

double scaleFactor() {
    return qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
}

}  // namespace

TEST(GstScreenCapture, ListsTheScreensWithTheirIdentifiersSizesAndRegions) {
    GstScreenCapture capture;
    EXPECT_TRUE(capture.preflight());

    const QList<ShareableDisplay> displays = test::await(capture.shareableDisplays());
    ASSERT_EQ(displays.size(), QGuiApplication::screens().size());
    ASSERT_EQ(displays.size(), 1);
    const ShareableDisplay& display = displays.first();
    const QSize pixels = xvfbPixels();
    const double scale = scaleFactor();
    EXPECT_EQ(display.displayID, displayIdOf(QGuiApplication::primaryScreen()));
    EXPECT_EQ(capture.mainDisplayID(), display.displayID);
    EXPECT_EQ(display.name, QGuiApplication::primaryScreen()->name());
    // For 1920 pixels at a scale of 2 this expects 960 points, and 540 for a height of 1080.
    EXPECT_EQ(display.width, qRound(pixels.width() / scale));
    EXPECT_EQ(display.height, qRound(pixels.height() / scale));

    const ContentFilter filter = capture.filter(display);
    EXPECT_EQ(filter.displayID, display.displayID);
    EXPECT_EQ(filter.contentRect, QRectF(0, 0, display.width, display.height));
    EXPECT_DOUBLE_EQ(filter.pointPixelScale, scale);
    EXPECT_EQ(filter.sourceGeometry, QRect(QPoint(0, 0), pixels));
    EXPECT_EQ(filter.displayName, qEnvironmentVariable("DISPLAY"));
    EXPECT_FALSE(filter.pipewireFd);
}

TEST(GstScreenCapture, AFilterForADisplayThatIsGoneFailsInTheCaptureDomain) {
    GstScreenCapture capture;
    const ShareableDisplay gone{12345, QStringLiteral("HDMI-9"), 1280, 720};
    // If a real screen had this identifier, the filter could succeed and the test would prove
    // nothing.
    ASSERT_EQ(screenWithId(gone.displayID), nullptr);
    // Caught by hand because the fields of the error are checked, not just its type.
    try {
        capture.filter(gone);
        FAIL() << "a filter for a missing display";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), CaptureErrors::domain);
        // A missing screen must not be reported as a refusal by the user, which has its own code.
        EXPECT_NE(error.code(), CaptureErrors::userDeclined);
        EXPECT_TRUE(error.description().contains("HDMI-9"));
    }
}
