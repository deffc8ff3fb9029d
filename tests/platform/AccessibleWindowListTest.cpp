/*
 * Checks which windows the accessibility-based list reports, using a fake set of running
 * applications and a fake accessibility tree in place of the desktop. Both fakes are shared with
 * the list under test: a test fills them, calls windows(), and then reads from the tree which
 * processes were asked.
 */
#include <gtest/gtest.h>

#include "fakes/FakeAccessibilityTree.h"
#include "fakes/FakeRunningApplications.h"
#include "platform/AccessibleWindowList.h"

namespace {

struct Desktop {
    std::shared_ptr<FakeRunningApplications> applications =
        std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeAccessibilityTree> tree = std::make_shared<FakeAccessibilityTree>();
    // Has to stay below the two fakes: members are initialised in declaration order, and the list
    // takes both pointers.
    AccessibleWindowList list{applications, tree};

    void window(qint64 processID, const QString& title) {
        tree->app(processID)->add(FakeElement::make("AXWindow", {{"AXTitle", title}}), "AXWindows");
    }
};

}  // namespace

TEST(AccessibleWindowList, ListsTheWindowsOfKnownApplicationsWithTheirOwnersAndTitles) {
    Desktop desktop;
    desktop.applications->list = {
        {10, "us.zoom.xos", "Zoom", false},
        {11, "us.zoom.xos.helper", "Zoom", false},
        {12, "", "bash", false},
        {13, "com.google.Chrome", "Chromium", true},
        {14, "com.microsoft.teams2", "Teams", false},  // no tree on the bus
    };
    desktop.window(10, "Zoom Meeting");
    desktop.window(11, "a helper's surface");
    desktop.window(12, "a terminal");
    desktop.window(13, "Meet - abc-defg-hij - Chromium");
    desktop.tree->app(13)->add(FakeElement::make("AXWindow"), "AXWindows");  // untitled

    // The untitled window is kept, with no title, rather than dropped.
    const QList<WindowRecord> expected{
        {0, 10, QString("Zoom Meeting")},
        {0, 13, QString("Meet - abc-defg-hij - Chromium")},
        {0, 13, std::nullopt},
    };
    EXPECT_EQ(desktop.list.windows(), expected);
    // Processes 11 and 12 have windows in the tree too, yet are not even asked.
    EXPECT_EQ(desktop.tree->requested, (QList<qint64>{10, 13, 14}));
    EXPECT_EQ(desktop.tree->timeouts.first(), std::chrono::milliseconds(100));
}

TEST(AccessibleWindowList, WithoutAccessibilityThereIsNoList) {
    Desktop desktop;
    desktop.applications->list = {{10, "us.zoom.xos", "Zoom", false}};
    desktop.window(10, "Zoom Meeting");
    desktop.tree->trust = false;
    EXPECT_TRUE(desktop.list.windows().isEmpty());
    EXPECT_TRUE(desktop.tree->requested.isEmpty());
}
