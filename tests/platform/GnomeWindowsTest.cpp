#include <gtest/gtest.h>

#include <QTest>

#include "platform/linux/desktop/DesktopPlatform.h"
#include "support/X11TestWindows.h"

// The desktop's window list on a real GNOME on Wayland (tests/env/with-gnome-wayland.sh), where
// X11 clients such as most meeting clients run under Xwayland.
TEST(GnomeWindows, AnX11ClientUnderXwaylandIsListed) {
    if (qEnvironmentVariable("VORNIC_GNOME_DIALOG").isEmpty() || qgetenv("DISPLAY").isEmpty()) {
        GTEST_SKIP() << "runs inside tests/env/with-gnome-wayland.sh, with Xwayland";
    }
    X11TestWindows x;
    ASSERT_TRUE(x.ready());
    x.create(X11TestWindows::Hints().title("Zoom Meeting").pid(4242));

    const SignalSources sources = desktopSignalSources();
    const WindowRecord meeting{0, 4242, QStringLiteral("Zoom Meeting")};
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sources.windowList->windows().contains(meeting); }, 15'000));
}
