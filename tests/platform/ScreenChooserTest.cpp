/*
 * Drives the display picker with a fake capture source and checks what reaches its observer. A
 * test builds the fixture, which registers the observer and activates the chooser, then calls
 * present() and acts on the dialog once it is visible. Outcomes come back through the observer as
 * chosen filters, a cancel count or failures. Because the fixture shares the capture object with
 * the chooser, a test can change the screens or make listing fail after construction.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include "fakes/FakeScreenCapture.h"
#include "platform/linux/capture/ScreenChooser.h"

// The X11 display picker: our own window listing the screens, offscreen.

namespace {

// Keeps every callback, so a test can check the outcome it expects and also that no other kind
// arrived.
struct Heard : PickerObserver {
    void pickerDidUpdate(const ContentFilter& filter) override { chosen.push_back(filter); }
    void pickerDidCancel() override { ++cancels; }
    void pickerStartDidFail(const PlatformError& error) override { failures.push_back(error); }

    std::vector<ContentFilter> chosen;
    int cancels = 0;
    std::vector<PlatformError> failures;
};

struct ChooserFixture {
    std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
    ScreenChooser chooser{capture};
    Heard heard;

    ChooserFixture() {
        chooser.addObserver(&heard);
        chooser.setActive(true);
    }
    // `heard` is declared after `chooser` and so destroyed before it. Removing it here keeps the
    // chooser from holding a pointer to a dead observer in between.
    ~ChooserFixture() { chooser.removeObserver(&heard); }

    // A closed dialog may still be among the top-level widgets, so the name alone is not enough
    // and visibility is checked too.
    static QDialog* shownWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "screenChooser" && widget->isVisible()) {
                return qobject_cast<QDialog*>(widget);
            }
        }
        return nullptr;
    }
    // The window comes up once the screens have been listed.
    QDialog* window() {
        // Waiting runs the event loop, which lets queued work proceed; null once Qt's default
        // timeout has passed.
        return QTest::qWaitFor([] { return shownWindow() != nullptr; }) ? shownWindow() : nullptr;
    }
    // Matches the start of the label, as the size follows the name: "HDMI-1" finds "HDMI-1 (1920 ×
    // 1080)".
    QPushButton* button(const QString& text) {
        for (QPushButton* each : window()->findChildren<QPushButton*>()) {
            if (each->text().startsWith(text)) {
                return each;
            }
        }
        return nullptr;
    }
};

}  // namespace

TEST(ScreenChooser, ListsTheScreensAndReportsTheOneChosen) {
    ChooserFixture fixture;
    fixture.chooser.present();
    QPushButton* second = fixture.button("HDMI-1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), "HDMI-1 (1920 × 1080)");
    second->click();
    // No events are processed after the click, so the choice has to reach the observer within
    // click() itself.
    ASSERT_EQ(fixture.heard.chosen.size(), 1u);
    EXPECT_EQ(fixture.heard.chosen.front().displayID, 22u);
    EXPECT_EQ(fixture.heard.cancels, 0);
}

TEST(ScreenChooser, ClosingTheWindowCancels) {
    ChooserFixture fixture;
    fixture.chooser.present();
    QDialog* window = fixture.window();
    ASSERT_NE(window, nullptr);
    window->reject();
    EXPECT_EQ(fixture.heard.cancels, 1);
    EXPECT_TRUE(fixture.heard.chosen.empty());
}

TEST(ScreenChooser, FailsWhenInactiveOrWhenTheScreensCannotBeListed) {
    ChooserFixture fixture;
    fixture.chooser.setActive(false);
    fixture.chooser.present();
    fixture.chooser.setActive(true);
    fixture.capture->listError =
        PlatformError(CaptureErrors::domain, CaptureErrors::noDisplayList, "no list");
    fixture.chooser.present();
    // Both failures must be there before the test processes any events, in call order: the
    // inactive chooser first, then the listing error with its own code.
    ASSERT_EQ(fixture.heard.failures.size(), 2u);
    EXPECT_EQ(fixture.heard.failures[0].code(), CaptureErrors::failedToStart);
    EXPECT_EQ(fixture.heard.failures[1].code(), CaptureErrors::noDisplayList);
    // A window queued for showing would appear now, so finding none means none was opened.
    QCoreApplication::processEvents();
    EXPECT_EQ(ChooserFixture::shownWindow(), nullptr);
}

TEST(ScreenChooser, ScreenUnpluggedSinceTheListFailsTheStart) {
    ChooserFixture fixture;
    fixture.chooser.present();
    QPushButton* second = fixture.button("HDMI-1");
    ASSERT_NE(second, nullptr);
    fixture.capture->displays.removeLast();  // HDMI-1 goes while the window shows
    // Qt does not support exceptions leaving a slot, so the failure has to come through the
    // observer.
    EXPECT_NO_THROW(second->click());
    ASSERT_EQ(fixture.heard.failures.size(), 1u);
    EXPECT_EQ(fixture.heard.failures[0].domain(), CaptureErrors::domain);
    EXPECT_EQ(fixture.heard.failures[0].code(), CaptureErrors::noDisplayList);
    EXPECT_EQ(fixture.heard.failures[0].description(), "Экран «HDMI-1» больше не подключён.");
    EXPECT_TRUE(fixture.heard.chosen.empty());
    EXPECT_EQ(fixture.heard.cancels, 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return ChooserFixture::shownWindow() == nullptr; }));
}
