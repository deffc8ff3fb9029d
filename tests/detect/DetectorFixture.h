#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "detect/CallDetector.h"
#include "fakes/FakeAccessibilityTree.h"
#include "fakes/FakeAudioProcesses.h"
#include "fakes/FakeMeetingRecorder.h"
#include "fakes/FakePromptPanels.h"
#include "fakes/FakeRunningApplications.h"
#include "fakes/FakeWindowList.h"
#include "fakes/GatedBrowserTabs.h"
#include "fakes/ManualLoopClock.h"
#include "fakes/TempSettings.h"

// A detector on fake desktop signals, a fake recorder and virtual time. The main loop passes
// at 0 s, 1.5 s, 3 s...; the browser loop at 0 s, 3 s, 6 s... while idle.
class DetectorFixture : public ::testing::Test {
protected:
    static inline const QString meetUrl = QStringLiteral("https://meet.google.com/abc-defg-hij");
    static constexpr qint64 zoomPid = 7;
    static constexpr qint64 chromePid = 9;
    static constexpr qint64 firefoxPid = 11;

    ~DetectorFixture() override {
        // Loops blocked at the gate end with the test.
        tabs->open();
    }

    void configure(bool enabled, bool tabsToo = false, bool autoStart = false,
                   bool autoStop = false) {
        detector.configure(recorder, DetectionSwitches{enabled, tabsToo, autoStart, autoStop});
        settle();
    }

    // Every loop asleep (or held at the gate) again.
    void settle() {
        const bool settled = QTest::qWaitFor(
            [this] { return clock->sleepers() + tabs->waiting() == detector.runningLoops(); },
            5000);
        ASSERT_TRUE(settled) << "loops still busy";
    }

    void advance(std::chrono::milliseconds step) {
        clock->advance(step, [this] { settle(); });
    }
    // Moves on to the next main-loop pass.
    void pass(int passes = 1) { advance(std::chrono::milliseconds(1500 * passes)); }

    void zoomMeeting(bool on) {
        addApplication({zoomPid, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom.us"), false});
        windows->list.clear();
        if (on) {
            windows->list.append({0, zoomPid, QStringLiteral("Zoom Meeting")});
        }
    }

    enum class MeetPage { none, lobby, inCall, left };
    // A Chrome window on a Google Meet room: before joining, inside the call (a leave
    // button), or after leaving (a rejoin button).
    void meetWindow(MeetPage page) {
        addApplication({chromePid, QStringLiteral("com.google.Chrome"),
                        QStringLiteral("Google Chrome"), false});
        auto app = tree->app(chromePid);
        app->lists["AXWindows"].clear();
        if (page == MeetPage::none) {
            return;
        }
        auto window = FakeElement::make("AXWindow", {{"AXDocument", meetUrl}});
        auto area = window->add(FakeElement::make("AXWebArea", {{"AXURL", meetUrl}}));
        if (page == MeetPage::inCall) {
            area->add(FakeElement::make("AXButton", {{"AXTitle", "Leave call"}}));
        } else if (page == MeetPage::left) {
            area->add(FakeElement::make("AXButton", {{"AXTitle", "Rejoin"}}));
        }
        app->add(window, "AXWindows");
    }

    void addApplication(const RunningApplication& application) {
        if (!apps->list.contains(application)) {
            apps->list.append(application);
        }
    }

    std::shared_ptr<FakePromptPanel> openPrompt() const {
        const auto open = panels->open();
        return open.size() == 1 ? open.first() : nullptr;
    }

    std::shared_ptr<FakeAudioProcesses> audio = std::make_shared<FakeAudioProcesses>();
    std::shared_ptr<FakeRunningApplications> apps = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
    std::shared_ptr<FakeAccessibilityTree> tree = std::make_shared<FakeAccessibilityTree>();
    std::shared_ptr<GatedBrowserTabs> tabs = std::make_shared<GatedBrowserTabs>();
    std::shared_ptr<ManualLoopClock> clock = std::make_shared<ManualLoopClock>();
    std::shared_ptr<FakePromptPanels> panels = std::make_shared<FakePromptPanels>();
    TempSettings store;
    std::shared_ptr<FakeMeetingRecorder> recorder = std::make_shared<FakeMeetingRecorder>();
    CallDetector detector{DetectorServices{SignalSources{audio, apps, windows, tree, tabs}, panels,
                                           clock, store.settings.get()}};
};
