/*
 * Drives the preferences sheet through its named widgets and checks what reaches the model, the
 * settings and the fakes. Each test gets a fresh model and sheet from the fixture, works the
 * controls as a user would and reads the effect on the far side. Several tests go the other way:
 * they change the model, the settings or the device list under an existing sheet, which has to
 * follow by itself. The sound check starts and ends over several turns of the event loop, so tests
 * that run one wait for the model's phase instead of reading it at once.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "AppFixture.h"
#include "app/Palette.h"
#include "app/preferences/Preferences.h"
#include "core/Phase.h"
#include "fakes/FakeAccessibilitySwitch.h"
#include "fakes/FakeMicrophoneSession.h"
#include "platform/base/SettingsKeys.h"
#include "support/ServiceClient.h"

// The preferences sheet offscreen, driven through its controls and the model's state.

namespace {

// The sheet is given the model by reference, so it is declared after the model and destroyed
// before it. AppFixture, being a base, is built before these members and outlives them, so its
// platform and settings are there for the whole life of both.
struct PreferencesFixture : AppFixture, ::testing::Test {
    std::shared_ptr<FakeScreenCapture> capture = std::make_shared<FakeScreenCapture>();
    std::shared_ptr<FakeAccessibilitySwitch> access = std::make_shared<FakeAccessibilitySwitch>();
    std::unique_ptr<Dededada> model;
    std::unique_ptr<Preferences> sheet;
    // Counts calls of the callback handed to the sheet, in place of a real update check.
    int updateChecks = 0;

    PreferencesFixture() {
        // The fakes have to be in platform before the model and the sheet are built from it.
        platform.screenCapture = capture;
        platform.accessibilitySwitch = access;
        platform.microphoneSession = [] { return std::make_unique<FakeMicrophoneSession>(); };
        // The default input is deliberately not the first device, so taking the first entry for
        // the default would show up in the tests.
        audio->devices = {{"usb-1", "USB Microphone"}, {"builtin", "Built-in Microphone"}};
        audio->defaultDevice = "builtin";
        audio->outputName = "Speakers";
        // The service address is on the loopback interface, so no request can leave the machine.
        model =
            std::make_unique<Dededada>(platform, *settings.settings,
                                       test::serviceClient(QStringLiteral("https://127.0.0.1:9"),
                                                           platform, *settings.settings));
        model->devices();
        sheet = std::make_unique<Preferences>(*model, *settings.settings,
                                              Preferences::Services{platform, screens, {}},
                                              [this] { ++updateChecks; });
    }

    // A check still running ends with its own test, not in the next one.
    ~PreferencesFixture() override {
        // The sheet goes first, while the model is still alive, and qWaitFor then turns the event
        // loop so the model can finish leaving preview. The condition is "not preview" rather than
        // "idle" because a test may end in another phase: the timer test leaves the model in
        // recording.
        sheet.reset();
        EXPECT_TRUE(QTest::qWaitFor([this] { return model->phase() != Phase::preview; }, 5000));
    }

    // The search covers the whole tree of children, so controls on tabs that are not in front are
    // found too, and tests need not switch tabs first.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        T* found = sheet->findChild<T*>(name);
        // Throwing makes a renamed or missing widget fail its test with the name in the message; a
        // null pointer returned here would crash at the caller.
        if (!found) {
            throw std::runtime_error("no widget named " + name.toStdString());
        }
        return found;
    }
    QComboBox* list(const char* name) const { return find<QComboBox>(name); }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }
    QCheckBox* toggle(const char* name) const { return find<QCheckBox>(name); }
    QString note() const { return find<QLabel>("note")->text(); }
    static QStringList entries(const QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) {
            texts << box->itemText(i);
        }
        return texts;
    }
    // A program's setCurrentIndex does not emit activated, which Qt keeps for choices made by the
    // user, so it is emitted by hand, after the index has changed. The text must match an entry
    // exactly. A failed ASSERT leaves only this helper, and the calling test runs on.
    void choose(QComboBox* box, const QString& text) {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Returns once the model has reached preview, which happens some time after the click. The
    // button is a toggle, so calling this during a running check would end it instead.
    void startCheck() {
        button("soundCheck")->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return model->phase() == Phase::preview; }, 5000));
    }
};

TEST_F(PreferencesFixture, OpensOnTheDevicesTabWithAFixedSizeAndAnEmptyNote) {
    EXPECT_EQ(sheet->size(), QSize(590, 460));
    EXPECT_EQ(sheet->tab(), "Устройства");
    // The tab titles also serve as keys: selectTab takes one, and each tab's button is looked up
    // as "tab:" plus the title. Renaming a tab therefore changes both.
    EXPECT_EQ(Preferences::tabs(), (QStringList{"Устройства", "Звонки", "Хранение", "Приложение"}));
    EXPECT_EQ(note(), "");
    EXPECT_EQ(button("soundCheck")->text(), "Проверить звук");
}

TEST_F(PreferencesFixture, TheMicrophoneListOffersOffTheDefaultAndEachDevice) {
    // The two fixed entries come first, then the devices in the order the audio fake lists them.
    EXPECT_EQ(entries(list("microphone")), (QStringList{"Выключен", "По умолчанию в macOS",
                                                        "USB Microphone", "Built-in Microphone"}));
    // The rows run in order on one model, and the second depends on the first: "usb-1" is expected
    // with the microphone off only because it was chosen just before. The default is held as an
    // empty id, so "builtin" appears only when that device is picked by its own name.
    const struct {
        const char* entry;
        bool microphone;
        const char* id;
    } cases[] = {
        {"USB Microphone", true, "usb-1"},
        {"Выключен", false, "usb-1"},  // off keeps the last chosen device
        {"По умолчанию в macOS", true, ""},
        {"Built-in Microphone", true, "builtin"},
    };
    for (const auto& each : cases) {
        choose(list("microphone"), each.entry);
        EXPECT_EQ(model->microphone(), each.microphone) << each.entry;
        EXPECT_EQ(model->microphoneID(), each.id) << each.entry;
        EXPECT_EQ(list("microphone")->currentText(), each.entry);
    }
}

TEST_F(PreferencesFixture, TheMicrophoneListFollowsDevicesPluggedInAndRemoved) {
    audio->devices.append(CaptureDevice{"headset", "Headset"});
    // The fake's device list is a plain container and announces nothing when it changes, so the
    // signal is sent by hand after each edit.
    emit audio->changed();
    EXPECT_TRUE(entries(list("microphone")).contains("Headset"));
    // Chosen while still plugged in, so that its removal takes away the current entry and not just
    // one of the others.
    choose(list("microphone"), "Headset");
    audio->devices.removeLast();
    emit audio->changed();
    EXPECT_FALSE(entries(list("microphone")).contains("Headset"));
    EXPECT_EQ(list("microphone")->currentText(), "По умолчанию в macOS")
        << "a removed microphone falls back to the default input";
}

TEST_F(PreferencesFixture, TheComputerSoundListNamesTheOutputAndSwitchesItOff) {
    // The entry that turns the sound on carries the output's name, here the one set in the
    // fixture, so it is not a fixed word to search for.
    EXPECT_EQ(entries(list("systemAudio")), (QStringList{"Speakers", "Выключен"}));
    choose(list("systemAudio"), "Выключен");
    EXPECT_FALSE(model->systemAudio());
    choose(list("systemAudio"), "Speakers");
    EXPECT_TRUE(model->systemAudio());
}

TEST_F(PreferencesFixture, WithoutDisplaysTheMainDisplayIsNamedAndShowIsDisabledAtZero) {
    // The model has been given no displays yet, but the list still shows one entry, for the main
    // display, and the identify button is off.
    EXPECT_EQ(entries(list("monitor")),
              (QStringList{"Built-in Retina Display: 2880 × 1800 — основной"}));
    EXPECT_FALSE(button("identify")->isEnabled());
    // The fake offers two displays, 11 and 22. Selecting 22 in the model must move the list to it,
    // and its entry lacks the "основной" ending because 11 is the main one. Choosing the other
    // entry then carries 11 back to the model.
    model->setDisplays(capture->displays);
    model->setSelected(22);
    EXPECT_EQ(list("monitor")->count(), 2);
    EXPECT_EQ(list("monitor")->currentText(), "DELL U2415: 1920 × 1200");
    EXPECT_TRUE(button("identify")->isEnabled());
    choose(list("monitor"), "Built-in Retina Display: 2880 × 1800 — основной");
    EXPECT_EQ(model->selected(), 11u);
}

TEST_F(PreferencesFixture, WhatToRecordIsDisabledWhileRecordingAndWhileChecking) {
    QWidget* card = find("whatToRecord");
    EXPECT_TRUE(card->isEnabled());
    // The probe sets the phase directly, so no recording is needed. Recording and checking both
    // lock the card, but they differ for the button: it is off during a recording and stays on
    // during a check, where it is the way to end it.
    DededadaProbe::setPhase(*model, Phase::recording);
    EXPECT_FALSE(card->isEnabled());
    EXPECT_FALSE(button("soundCheck")->isEnabled()) << "no check while recording";
    DededadaProbe::setPhase(*model, Phase::idle);
    EXPECT_TRUE(button("soundCheck")->isEnabled());
    startCheck();
    EXPECT_FALSE(card->isEnabled());
    EXPECT_TRUE(button("soundCheck")->isEnabled());
    EXPECT_EQ(button("soundCheck")->text(), "Завершить проверку");
    button("soundCheck")->click();
    // The card may be tested only after this wait, since it stays locked until the model is idle
    // again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->phase() == Phase::idle; }, 5000));
    EXPECT_TRUE(card->isEnabled());
    EXPECT_EQ(button("soundCheck")->text(), "Проверить звук");
}

TEST_F(PreferencesFixture, LeavingTheTabEndsTheCheckAndClearsTheNote) {
    sheet->soundCheck().setNote("Звук компьютера: Нет звука.");
    EXPECT_EQ(note(), "Звук компьютера: Нет звука.");
    startCheck();
    button("tab:Звонки")->click();
    EXPECT_EQ(sheet->tab(), "Звонки");
    // The check gives up its preview flag and its note at once, while the model returns to idle
    // only after the event loop has turned. That is why the first two are read directly and the
    // phase is waited for.
    EXPECT_FALSE(sheet->soundCheck().preview());
    EXPECT_EQ(note(), "");
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->phase() == Phase::idle; }, 5000));
}

TEST_F(PreferencesFixture, TheBackgroundTabsSwitchNeedsOneOfTheDetectionSwitches) {
    // Switched on first because it is off by default: only then can a kept value be told from a
    // lost one. Note that setChecked emits toggled but not clicked, so the sheet has to react to
    // the state and not to the click.
    toggle("scanBrowserTabs")->setChecked(true);
    EXPECT_TRUE(toggle("scanBrowserTabs")->isEnabled()) << "offers are on by default";
    const char* detection[] = {"prompts", "autoStart", "autoStop"};
    for (const char* name : detection) {
        toggle(name)->setChecked(false);
    }
    EXPECT_FALSE(toggle("scanBrowserTabs")->isEnabled());
    EXPECT_TRUE(toggle("scanBrowserTabs")->isChecked()) << "disabled, it keeps its value";
    EXPECT_TRUE(SettingsKeys::meetingTabsOn(*settings.settings));
    // All three are off when the loop starts, and each is switched off again before the next one,
    // so every round proves that this one switch alone is enough.
    for (const char* name : detection) {
        toggle(name)->setChecked(true);
        EXPECT_TRUE(toggle("scanBrowserTabs")->isEnabled()) << name;
        toggle(name)->setChecked(false);
    }
}

TEST_F(PreferencesFixture, SwitchesWriteTheirKeysAtOnceAndFollowOtherWriters) {
    const struct {
        const char* name;
        const QString& key;
        bool fallback;
    } cases[] = {{"prompts", SettingsKeys::meetingPrompts, true},
                 {"autoStart", SettingsKeys::meetingAutoStart, false},
                 {"autoStop", SettingsKeys::meetingAutoStop, false},
                 {"scanBrowserTabs", SettingsKeys::meetingTabs, false},
                 {"autoUpdate", SettingsKeys::autoUpdate, true},
                 {"showTimer", SettingsKeys::showRecordingTimer, true}};
    // Each row checks the default, then the way from the switch to the settings, then the way
    // back. For "prompts" the box starts on, is switched off and must store false; true is then
    // written past the sheet, and the box must be on again. A box that did not listen to the
    // settings would still be off.
    for (const auto& each : cases) {
        EXPECT_EQ(toggle(each.name)->isChecked(), each.fallback) << each.name;
        toggle(each.name)->setChecked(!each.fallback);
        EXPECT_EQ(settings.settings->object(each.key), QJsonValue(!each.fallback)) << each.name;
        settings.settings->set(each.key, each.fallback);
        EXPECT_EQ(toggle(each.name)->isChecked(), each.fallback) << each.name;
    }
}

TEST_F(PreferencesFixture, TheTimerSwitchShowsOrHidesARunningTimerAtOnce) {
    // This cast is not checked at run time, so it relies on the fixture having put a
    // FakeIndicatorSurface into platform.
    auto surface = std::static_pointer_cast<FakeIndicatorSurface>(platform.indicatorSurface);
    surface->displays = {11, 22};  // the panel stays off the recorded display
    // Recording display 11 leaves 22 free for the panel. The start time and the phase are put in
    // place without a real recording, and refreshIndicator is then called so that the surface
    // reflects them.
    model->setSelected(11);
    model->setStarted(QDateTime::currentDateTimeUtc());
    DededadaProbe::setPhase(*model, Phase::recording);
    model->refreshIndicator();
    ASSERT_TRUE(surface->panelShown);
    // No refresh is called from here on: the switch itself has to reach the surface.
    toggle("showTimer")->setChecked(false);
    EXPECT_FALSE(surface->panelShown);
    toggle("showTimer")->setChecked(true);
    EXPECT_TRUE(surface->panelShown);
}

TEST_F(PreferencesFixture, TheThemeChoiceIsWrittenAndShown) {
    EXPECT_TRUE(button("theme:dark")->isChecked());
    button("theme:light")->click();
    EXPECT_EQ(settings.settings->string(SettingsKeys::theme), "light");
    // Written past the sheet, as another part of the application might do. The buttons must
    // follow, and the one clicked before has to give up its mark.
    settings.settings->set(SettingsKeys::theme, "system");
    EXPECT_TRUE(button("theme:system")->isChecked());
    EXPECT_FALSE(button("theme:light")->isChecked());
}

TEST_F(PreferencesFixture, TheVersionLineAlwaysEndsAsATestVersion) {
    EXPECT_EQ(Preferences::versionLine("0.1.19"), "Vornic Dededada · 0.1.19 · Тестовая версия");
    // An empty version leaves its place empty between two separators; the line is not closed up.
    EXPECT_EQ(Preferences::versionLine(""), "Vornic Dededada ·  · Тестовая версия");
    // Only the ending is compared, because the version shown by the sheet itself is not fixed by
    // this test.
    EXPECT_TRUE(find<QLabel>("version")->text().endsWith(" · Тестовая версия"));
}

TEST_F(PreferencesFixture, TheUpdateButtonsCloseTheSheetToCheckAndOpenTheDownloadPage) {
    // A widget that was never shown is not visible either, so without this the check that the
    // sheet closed would prove nothing.
    sheet->show();
    button("checkUpdate")->click();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_FALSE(sheet->isVisible());
    // The sheet is hidden by now, but click works on any enabled button, visible or not.
    button("downloadPage")->click();
    ASSERT_EQ(workspace->opened.size(), 1);
    EXPECT_EQ(workspace->opened.first().scheme(), "https");
    EXPECT_EQ(workspace->opened.first().path(), "/download/");
}

TEST_F(PreferencesFixture, ShowNamesTheDisplayOnItAndANewerLabelOutlivesTheOlderTimer) {
    model->setDisplays(capture->displays);
    model->setSelected(22);
    sheet->identify();
    // QPointer becomes null when the label is destroyed, so the waits below see the label really
    // gone and not merely hidden.
    QPointer<DisplayLabel> first = sheet->overlay();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "DELL U2415");
    EXPECT_EQ(first->size(), QSize(300, 66));
    // QRect::center works in whole pixels: x is (1440 + 3359) / 2 = 2399 and y is (0 + 1199) / 2 =
    // 599.
    EXPECT_EQ(first->geometry().center(), QRect(1440, 0, 1920, 1200).center());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // Half of the first label's time is still left when the second one arrives, so a timer that
    // survived its label would go off during the second label's life.
    QTest::qWait(DisplayLabel::lifetimeMs / 2);
    sheet->identify();
    QPointer<DisplayLabel> second = sheet->overlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first; }, 1000)) << "the first label is replaced";
    // Timers fire in the order they are due. The first label's (a coarse one, up to 5% late)
    // is due before this one, and the second label's after it.
    const qint64 firstDue = DisplayLabel::lifetimeMs * 21 / 20 + 1;
    // The first label was due at one lifetime, or 1.05 with the coarse delay. The second began
    // about half a lifetime later and is due near 1.5, so a look just after 1.05 falls between the
    // two.
    QTimer firstTimerPassed;
    firstTimerPassed.setSingleShot(true);
    firstTimerPassed.setTimerType(Qt::PreciseTimer);
    // Empty until the timer fires. The answer is taken inside the timeout, because qWaitFor may
    // notice it only later, when the second label could have gone as well.
    std::optional<bool> secondShown;
    QObject::connect(&firstTimerPassed, &QTimer::timeout,
                     [&] { secondShown = second && second->isVisible(); });
    // The time already spent is taken off. On a slow machine it may exceed the whole delay, and a
    // timer cannot have a negative one, so the rest is held at zero.
    firstTimerPassed.start(int(std::max<qint64>(0, firstDue - sinceFirst.elapsed())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondShown.has_value(); }, 5000));
    EXPECT_TRUE(*secondShown) << "the first label's timer has passed";
    // The second label must also go by itself, without another label to replace it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second; }, 3000));
}

TEST_F(PreferencesFixture, ShowDoesNothingForADisplayThatIsGone) {
    model->setDisplays(capture->displays);
    model->setSelected(22);
    // The model still lists and selects 22; only its frame on the screen is gone, so there is
    // nowhere to place a label.
    screens->frames.remove(22);
    sheet->identify();
    EXPECT_EQ(sheet->overlay(), nullptr);
}

TEST_F(PreferencesFixture, TheAccessibilityButtonSwitchesTheDesktopOnOrSaysHow) {
    // The rows are: already on, so nothing is tried; switched on at the first attempt; not
    // switchable and no settings pane, so the note says what to do; not switchable but with a
    // pane, which is opened and leaves the note empty.
    const struct {
        bool on;
        bool switchable;
        bool pane;
        const char* note;
        int attempts;
    } cases[] = {
        {true, true, true, "Универсальный доступ уже разрешён.", 0},
        {false, true, false,
         "Универсальный доступ включён. Перезапустите браузер, чтобы он его увидел.", 1},
        {false, false, false,
         "Включите поддержку специальных возможностей в настройках рабочего стола и "
         "перезапустите браузер.",
         1},
        {false, false, true, "", 1},
    };
    for (const auto& each : cases) {
        access->on = each.on;
        access->switchable = each.switchable;
        // All rows share one fixture, so the counter, the pane lists and the note are reset before
        // each click. Otherwise the last row, which expects an empty note, could be judged by the
        // text of the row before.
        access->attempts = 0;
        workspace->withoutSettings.clear();
        workspace->settingsOpened.clear();
        if (!each.pane) {
            workspace->withoutSettings << SettingsPane::accessibility;
        }
        sheet->soundCheck().setNote("");
        button("accessibility")->click();
        EXPECT_EQ(note(), each.note);
        EXPECT_EQ(access->attempts, each.attempts);
        // In the first row the pane exists but must stay closed, because access is already on.
        // Only the last row opens it.
        EXPECT_EQ(workspace->settingsOpened.contains(SettingsPane::accessibility),
                  !each.on && each.pane);
    }
}

TEST_F(PreferencesFixture, AFailedDisplayRefreshShowsItsReasonAndKeepsTheList) {
    model->setDisplays(capture->displays);
    // The displays are in the model before the listing is made to fail, so there is a list that
    // the failed refresh could lose.
    capture->listError =
        PlatformError(CaptureErrors::domain, CaptureErrors::noDisplayList, "Список недоступен.");
    button("reloadDevices")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !note().isEmpty(); }, 5000));
    EXPECT_EQ(note(), "Список недоступен.");
    EXPECT_EQ(list("monitor")->count(), 2);
}

TEST_F(PreferencesFixture, TheStorageTabShowsTheFolderAndItsFreeSpace) {
    EXPECT_EQ(find<QLabel>("folderPath")->text(), model->folder());
    // The amount differs from machine to machine, so only the words before it are compared.
    EXPECT_TRUE(find<QLabel>("freeSpace")->text().startsWith("Свободно на диске: "));
    button("openFolder")->click();
    // Whether or not the folder existed before, it has to exist once the button has opened it.
    EXPECT_TRUE(QDir(model->folder()).exists());
}

TEST_F(PreferencesFixture, ClosingTheSheetEndsTheCheck) {
    sheet->show();
    startCheck();
    button("done")->click();
    // The sheet object is still alive here, so it is the closing that ends the check, not the
    // destructor.
    EXPECT_FALSE(sheet->soundCheck().preview());
    ASSERT_TRUE(QTest::qWaitFor([this] { return model->phase() == Phase::idle; }, 5000));
}

// The devices tab, the sound check's button included, is seen whole in the fixed window.
TEST_F(PreferencesFixture, DevicesTabFitsTheWindow) {
    model->setDisplays(capture->displays);
    sheet->show();
    sheet->selectTab(Preferences::tabs().first());
    QWidget* button = find("soundCheck");
    QScrollArea* area = nullptr;
    // Walks up from the button to the scroll area that really contains it; a search down from the
    // sheet could return the area of another tab.
    for (QWidget* up = button; up && !area; up = up->parentWidget()) {
        area = qobject_cast<QScrollArea*>(up);
    }
    ASSERT_TRUE(area);
    // The scroll bar's range is settled only when the window is on the screen and its pending
    // layout events have run. A maximum of 0 then means that the page is no taller than its
    // viewport.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

// Each tab drawn to a PNG in VORNIC_SCREENSHOTS, for a person to look at; run on request with
// --gtest_also_run_disabled_tests --gtest_filter='*Screenshots' under tests/env/with-xvfb.sh.
TEST_F(PreferencesFixture, DISABLED_Screenshots) {
    const QString folder = qEnvironmentVariable("VORNIC_SCREENSHOTS");
    ASSERT_FALSE(folder.isEmpty()) << "VORNIC_SCREENSHOTS names no folder";
    QDir().mkpath(folder);
    // Drawn as the application draws its windows: Fusion with the dark theme's palette.
    const QString style = QApplication::style()->name();
    // Style and palette belong to the whole application, so they are put back at the end for the
    // tests that follow. The style is remembered by name because setStyle deletes the one it
    // replaces, and a kept pointer would dangle.
    const QPalette palette = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Palette::windowPalette(Appearance::Dark));
    model->setDisplays(capture->displays);
    model->setSelected(11);
    model->setMeetingStatus("Обнаружена встреча: Google Meet.");
    sheet->show();
    for (const QString& name : Preferences::tabs()) {
        sheet->selectTab(name);
        // The page's pending layout first; the grab itself draws.
        QCoreApplication::sendPostedEvents();
        // Files are numbered by the tab's place: "Устройства" becomes preferences-0.png and
        // "Приложение" preferences-3.png.
        const int index = int(Preferences::tabs().indexOf(name));
        EXPECT_TRUE(sheet->grab().save(
            QDir(folder).filePath(QStringLiteral("preferences-%1.png").arg(index))));
    }
    // A running check with levels, scrolled to its card, and the display label.
    sheet->selectTab(Preferences::tabs().first());
    startCheck();
    // Levels count only while a check runs, hence the start above. 0.6 shows as sound, while 0.01
    // is under the 0.02 limit and shows as silence, so one picture holds both states.
    sheet->soundCheck().receive(StreamOutputType::microphone, 0.6f);
    sheet->soundCheck().receive(StreamOutputType::audio, 0.01f);
    sheet->findChildren<QScrollArea*>().first()->ensureWidgetVisible(find("soundLevels"));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(sheet->grab().save(QDir(folder).filePath("preferences-check.png")));
    sheet->identify();
    ASSERT_TRUE(sheet->overlay());
    EXPECT_TRUE(sheet->overlay()->grab().save(QDir(folder).filePath("display-label.png")));
    QApplication::setPalette(palette);
    QApplication::setStyle(QStyleFactory::create(style));
}

}  // namespace
