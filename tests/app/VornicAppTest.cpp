/*
 * Drives the whole application object against a local test service and checks what the user and
 * the desktop see of it: the window, the palette, launch links, ways to quit, the hidden start,
 * the preferences sheet and update offers. Most tests take a ready application from the fixture;
 * those that need another secret store, log-in start or updater put the same parts together by
 * hand, because the application receives them when it is constructed. Work that crosses the
 * network is awaited by polling with a time limit, and the service's own record of tickets and
 * requests shows what was really sent.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "AppFixture.h"
#include "app/Home.h"
#include "app/StatusMenu.h"
#include "app/VornicApp.h"
#include "app/preferences/Preferences.h"
#include "core/Dededada.h"
#include "core/Lifecycle.h"
#include "detect/CallDetector.h"
#include "fakes/FakeLoginStart.h"
#include "fakes/ManualLoopClock.h"
#include "platform/base/SettingsKeys.h"
#include "service/HttpSession.h"
#include "support/LocalService.h"
#include "support/ServiceClient.h"
#include "support/StoredSession.h"
#include "update/MacUpdate.h"

// The application scene against the local service: the theme on the whole window and the
// launch links.

namespace {

// The base is constructed first, so settings, platform and screens are ready for the constructor
// below. The service is declared before the application and is therefore destroyed after it, which
// leaves the application a live service to talk to until it is gone.
struct SceneFixture : AppFixture {
    LocalService service;
    std::unique_ptr<VornicApp> app;

    SceneFixture() {
        // Detection on virtual time: its loops stay still unless a test moves the clock.
        DetectorServices detection;
        detection.clock = std::make_shared<ManualLoopClock>();
        // The application is built in the body because it needs the service's origin and the clock
        // set above. The null argument stands where an updater would go, so these scenes run
        // without one.
        app = std::make_unique<VornicApp>(
            *settings.settings, platform, screens,
            test::serviceClient(service.origin, platform, *settings.settings), nullptr, detection);
    }

    // Asks the service afresh on each call, so it can be used as a polling condition. The list is
    // empty until a first acknowledgement has arrived.
    QStringList tickets() {
        QStringList found;
        for (const QJsonValue& ticket : service.state()["tickets"].toArray()) {
            found << ticket.toObject()["ticket"].toString();
        }
        return found;
    }
};

// Written in upper case so that the change to lower case on the way to the service can be seen.
// Two different tickets let a test tell which of two links was acknowledged.
const QString ticketText = QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
const QString otherTicketText = QStringLiteral("1B4E28BA-2FA1-41D2-883F-0016D3CCA427");

}  // namespace

TEST(Scene, TheWindowIsMainAndCannotBeResized) {
    SceneFixture fixture;
    Home& window = fixture.app->window();
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_EQ(window.windowTitle(), "Vornic Dededada");
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.size(), QSize(440, 204));
}

TEST(Scene, DetectionIsConfiguredAtFirstShowAndOncePerChangeOfTheOwnerOrASetting) {
    SceneFixture fixture;
    Settings& settings = *fixture.settings.settings;
    CallDetector& detector = fixture.app->detector();
    // A change of a detection setting before the first show must not configure the detector, so
    // the generation is still 0 on the next line.
    settings.set(SettingsKeys::meetingAutoStop, true);
    EXPECT_EQ(detector.generation(), 0u) << "nothing before the window is first shown";
    fixture.app->show();
    EXPECT_EQ(detector.generation(), 1u);
    EXPECT_EQ(detector.runningLoops(), 0) << "nobody is signed in";

    // The generation is followed through the whole test: 1 from the first show, 2 from this
    // change, still 2 after the four steps below, 3 when an owner is set and 4 when the owner is
    // cleared.
    settings.set(SettingsKeys::meetingAutoStop, false);
    EXPECT_EQ(detector.generation(), 2u);
    // None of these may configure detection again: an unchanged value, a setting that detection
    // does not use, hiding, and a second show. A needless round would restart loops that are
    // already running.
    settings.set(SettingsKeys::meetingAutoStop, false);  // the same value again
    settings.set(SettingsKeys::theme, QStringLiteral("light"));
    fixture.app->window().hide();
    fixture.app->show();
    EXPECT_EQ(detector.generation(), 2u);

    fixture.app->model().setOwner(QStringLiteral("user-1"));
    EXPECT_EQ(detector.generation(), 3u);
    EXPECT_EQ(detector.runningLoops(), 2) << "offers are on by default";
    fixture.app->window().hide();
    EXPECT_EQ(detector.runningLoops(), 2) << "detection goes on with the window hidden";
    fixture.app->model().setOwner(QString());
    EXPECT_EQ(detector.generation(), 4u);
    // The same address as at the start shows that the detector is configured anew in place and not
    // replaced, so a reference to it stays valid.
    EXPECT_EQ(&fixture.app->detector(), &detector);
}

TEST(Scene, ThemeAppliesToTheWholeApplicationAndFollowsTheSetting) {
    SceneFixture fixture;
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#171820");  // absent: dark
    fixture.settings.settings->set(SettingsKeys::theme, QStringLiteral("light"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#f7f7fc");
    QCoreApplication::processEvents();  // widgets learn of the new palette from the event loop
    EXPECT_EQ(fixture.app->window().palette().color(QPalette::Window).name(), "#f7f7fc");
    // The emphasised values follow the appearance too.
    const auto* monitor = fixture.app->window().findChild<QLabel*>(QStringLiteral("monitor"));
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->palette().color(QPalette::WindowText).name(), "#504188");
    // A theme name the application does not know gives the same dark palette as an absent setting.
    fixture.settings.settings->set(SettingsKeys::theme, QStringLiteral("sepia"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#171820");
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor->palette().color(QPalette::WindowText).name(), "#c8c0ff");
}

TEST(Scene, LaunchLinkRestoresTheWindowThenAcknowledgesTheTicketInLowerCase) {
    SceneFixture fixture;
    Home& window = fixture.app->window();
    fixture.app->show();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    // Showing the window may already have activated the application, so the link is judged by the
    // increase over this count.
    const int activations = fixture.workspace->activations;

    fixture.app->open({"vornic-recorder://open/" + ticketText});
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_GT(fixture.workspace->activations, activations);
    // The window is checked directly after the call, but the acknowledgement is a request to the
    // service and has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.tickets().isEmpty(); }, 10000));
    EXPECT_EQ(fixture.tickets(), QStringList{ticketText.toLower()});
}

TEST(Scene, AddressesWithoutATicketAreIgnored) {
    SceneFixture fixture;
    fixture.app->show();
    // Each address breaks the accepted form in its own way: a ticket that is no UUID, a foreign
    // scheme, another action than open, an encoded character and an empty user part. In the
    // fourth, %36 stands for the 6 that mid(1) cuts off, so after decoding it would equal
    // ticketText.
    fixture.app->open({"vornic-recorder://open/not-a-uuid", "https://127.0.0.1/open/" + ticketText,
                       "vornic-recorder://close/" + ticketText,
                       // As QUrl would decode them, these two would pass for the plain form.
                       "vornic-recorder://open/%36" + ticketText.mid(1),
                       "vornic-recorder://@open/" + ticketText});
    // A good link after them: once its ticket is in, any earlier one would be too.
    fixture.app->open({"vornic-recorder://open/" + otherTicketText});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.tickets().isEmpty(); }, 10000));
    EXPECT_EQ(fixture.tickets(), QStringList{otherTicketText.toLower()});
    // The request count also covers an acknowledgement that was sent but left no ticket in the
    // service's state.
    EXPECT_EQ(fixture.service.requestsTo("POST", "/api/auth/recorder/opened").size(), 1);
}

TEST(Scene, WithoutTheMainWindowNothingIsAcknowledged) {
    SceneFixture fixture;
    // Both the object name and the title are changed here, but only the name is put back below.
    // The second link is then acknowledged, so the title does not have to match.
    fixture.app->window().setObjectName(QStringLiteral("elsewhere"));
    fixture.app->window().setWindowTitle(QStringLiteral("Другое окно"));
    fixture.app->open({"vornic-recorder://open/" + ticketText});
    // With the window back, the next link is acknowledged, and only that one.
    fixture.app->window().setObjectName(QStringLiteral("main"));
    fixture.app->open({"vornic-recorder://open/" + otherTicketText});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.tickets().isEmpty(); }, 10000));
    EXPECT_EQ(fixture.tickets(), QStringList{otherTicketText.toLower()});
}

TEST(Scene, FailedAcknowledgementShowsNothing) {
    SceneFixture fixture;
    fixture.app->show();
    fixture.service.faults({QJsonObject{{"path", "/api/auth/recorder/opened"}, {"status", 500}}});
    // The signal marks the end of the failed request. Without waiting for it, an empty message and
    // no alerts would prove nothing, because the answer might still be on its way.
    QSignalSpy ended(fixture.app.get(), &VornicApp::acknowledgementEnded);
    fixture.app->open({"vornic-recorder://open/" + ticketText});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 10000));
    EXPECT_EQ(fixture.service.requestsTo("POST", "/api/auth/recorder/opened").size(), 1);
    EXPECT_EQ(fixture.app->model().message(), "");
    EXPECT_TRUE(fixture.alerts->shown.isEmpty());
}

TEST(Scene, LinksAreTheArgumentsWithAScheme) {
    // A program path, an option and a plain file name have no scheme and are left out; the link
    // itself comes back unchanged.
    const QStringList links =
        VornicApp::linksIn({"/opt/vornic-dededada", "--platform",
                            "vornic-recorder://open/" + ticketText, "notes.txt"});
    EXPECT_EQ(links, QStringList{"vornic-recorder://open/" + ticketText});
}

// Every way to quit, with the real window, in each state of the model.
enum class QuitWay { CloseWindow, CtrlQ, StatusMenu, DesktopQuitEvent };

// One row of the table: how the user quits, the state the model is in, and the expected outcome. A
// refused quit comes with one alert, while closing the window neither quits nor alerts.
struct QuitWayCase {
    QuitWay way;
    Phase phase;
    bool uploading;
    bool quits;
    const char* alert;  // "" for none
};

class QuitWays : public ::testing::TestWithParam<QuitWayCase> {};

TEST_P(QuitWays, PassThroughTheGuardAndClosingOnlyHidesTheWindow) {
    const QuitWayCase& c = GetParam();
    SceneFixture fixture;
    Home& window = fixture.app->window();
    fixture.app->show();
    // Waits until the window is really on screen, so that the key press and the visibility check
    // do not race its showing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The phase is put in place directly, so states such as starting or stopping can be held still
    // without a real recording.
    DededadaProbe::setPhase(fixture.app->model(), c.phase);
    fixture.app->model().setUploading(c.uploading);
    QSignalSpy quits(fixture.app.get(), &VornicApp::quitAccepted);

    switch (c.way) {
        case QuitWay::CloseWindow:
            window.close();
            break;
        case QuitWay::CtrlQ:
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
            break;
        case QuitWay::StatusMenu: {
            const QList<QAction*> actions = fixture.app->statusMenu().menu().actions();
            ASSERT_EQ(actions.size(), 2);
            EXPECT_EQ(actions[0]->text(), "Открыть");
            EXPECT_EQ(actions[1]->text(), "Выйти");
            actions[1]->trigger();
            break;
        }
        case QuitWay::DesktopQuitEvent: {
            QEvent quit(QEvent::Quit);
            // sendEvent delivers at once and does not take ownership, so an event on the stack is
            // fine here; a posted event would have to be on the heap.
            QCoreApplication::sendEvent(qApp, &quit);
            break;
        }
    }
    QCoreApplication::processEvents();

    EXPECT_EQ(quits.size(), c.quits ? 1 : 0);
    const QString alert = QString::fromUtf8(c.alert);
    EXPECT_EQ(fixture.alerts->shown.size(), alert.isEmpty() ? 0 : 1);
    // The size check above does not end the test when it fails, so the list is tested again before
    // its first element is read.
    if (!alert.isEmpty() && !fixture.alerts->shown.isEmpty()) {
        EXPECT_EQ(fixture.alerts->shown[0].message, alert);
    }
    // Only closing hides the window. It stays visible after a refused quit, and also after an
    // accepted one, which shows here just as a signal.
    EXPECT_EQ(window.isVisible(), c.way != QuitWay::CloseWindow);
}

// Preview and login let the application quit like idle does, while starting, recording and
// stopping refuse. In the row with stopping and an upload both reasons hold, and the message about
// the recording wins.
INSTANTIATE_TEST_SUITE_P(
    States, QuitWays,
    ::testing::Values(
        QuitWayCase{QuitWay::CloseWindow, Phase::idle, false, false, ""},
        QuitWayCase{QuitWay::CloseWindow, Phase::recording, false, false, ""},
        QuitWayCase{QuitWay::CtrlQ, Phase::idle, false, true, ""},
        QuitWayCase{QuitWay::CtrlQ, Phase::recording, false, false, "Сначала завершите запись"},
        QuitWayCase{QuitWay::CtrlQ, Phase::idle, true, false, "Идёт загрузка записи"},
        QuitWayCase{QuitWay::StatusMenu, Phase::preview, false, true, ""},
        QuitWayCase{QuitWay::StatusMenu, Phase::stopping, true, false, "Сначала завершите запись"},
        QuitWayCase{QuitWay::StatusMenu, Phase::idle, true, false, "Идёт загрузка записи"},
        QuitWayCase{QuitWay::DesktopQuitEvent, Phase::login, false, true, ""},
        QuitWayCase{QuitWay::DesktopQuitEvent, Phase::starting, false, false,
                    "Сначала завершите запись"},
        QuitWayCase{QuitWay::DesktopQuitEvent, Phase::idle, true, false, "Идёт загрузка записи"}));

TEST(Scene, TheHiddenWindowComesBackFromTheStatusMenuAndASecondLaunch) {
    SceneFixture fixture;
    Home& window = fixture.app->window();
    fixture.app->show();
    window.close();
    ASSERT_FALSE(window.isVisible());
    fixture.app->statusMenu().menu().actions().at(0)->trigger();
    EXPECT_TRUE(window.isVisible());
    window.close();
    fixture.app->open({});  // the single-instance relay's word for a plain second launch
    EXPECT_TRUE(window.isVisible());
}

// The start at log-in: a user signed in before, the window never shown.
TEST(Scene, AHiddenStartSignsInAndDetectsWithTheWindowHidden) {
    // Put together by hand: the stored session and the fake log-in start have to be in the
    // platform before the application is constructed.
    AppFixture base;
    LocalService service;
    auto secrets = std::make_shared<MemorySecretStore>();
    test::storeSession(service, *secrets);
    base.platform.secretStore = secrets;
    auto start = std::make_shared<FakeLoginStart>();
    base.platform.loginStart = start;
    DetectorServices detection;
    detection.clock = std::make_shared<ManualLoopClock>();
    VornicApp app(*base.settings.settings, base.platform, base.screens,
                  test::serviceClient(service.origin, base.platform, *base.settings.settings),
                  nullptr, detection);
    app.startHidden();
    // The owner is filled in once the stored session has been accepted by the service, so it
    // serves as the sign that the background sign-in is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.model().owner().isEmpty(); }, 20000));
    EXPECT_FALSE(app.window().isVisible());
    EXPECT_EQ(app.detector().runningLoops(), 2) << "offers are on by default";
    EXPECT_TRUE(start->on) << "the sign-in keeps the start at log-in";
    app.open({});  // a start from the application menu
    EXPECT_TRUE(app.window().isVisible());
}

TEST(Scene, TheGeneralSwitchTurnsTheStartAtLogInOffAndOn) {
    AppFixture base;
    LocalService service;
    auto start = std::make_shared<FakeLoginStart>();
    start->on = true;  // made by the install
    base.platform.loginStart = start;
    VornicApp app(*base.settings.settings, base.platform, base.screens,
                  test::serviceClient(service.origin, base.platform, *base.settings.settings));
    app.show();
    app.showPreferences();
    ASSERT_NE(app.preferences(), nullptr);
    app.preferences()->selectTab(QStringLiteral("Приложение"));
    auto* box = app.preferences()->findChild<QAbstractButton*>("startAtLogin");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Запускать при входе в систему");
    EXPECT_TRUE(box->isChecked());
    // The first click has to change both the desktop's log-in start and the stored setting; the
    // second turns the log-in start on again.
    box->click();
    EXPECT_FALSE(start->on);
    EXPECT_FALSE(SettingsKeys::startAtLoginOn(*base.settings.settings));
    box->click();
    EXPECT_TRUE(start->on);
}

TEST(Scene, TheGearOpensOnePreferencesSheetOverTheWindowAndClosingDropsIt) {
    SceneFixture fixture;
    fixture.app->show();
    emit fixture.app->window().preferencesRequested();
    // QPointer becomes null when the sheet is destroyed, which is how the wait below notices that
    // closing deletes it and does not merely hide it.
    QPointer<Preferences> sheet = fixture.app->preferences();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), &fixture.app->window());
    emit fixture.app->window().preferencesRequested();
    EXPECT_EQ(fixture.app->preferences(), sheet) << "one sheet at a time";
    sheet->findChild<QAbstractButton*>("done")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet; }, 2000)) << "made anew each time";
    emit fixture.app->window().preferencesRequested();
    ASSERT_NE(fixture.app->preferences(), nullptr);
    // The new sheet opens on its first-use tab, whatever happened in the one before.
    EXPECT_EQ(fixture.app->preferences()->tab(), "Устройства");
}

// The scene with the application's updater: the window checks the feed once shown, and the
// preferences' button asks again.
TEST(Scene, TheWindowAndThePreferencesReachTheUpdater) {
    AppFixture fixture;
    LocalService service;
    // Sixty-four hexadecimal digits, the length of a SHA-256 value in text; both releases below
    // use it.
    const QString digest(64, QLatin1Char('a'));
    service.admin("POST", "/__admin/release",
                  QJsonObject{{"current", "99.0.0"}, {"minimum", "0.0.0"}, {"sha256", digest}});
    fixture.settings.settings->set(SettingsKeys::autoUpdate, false);
    // The updater gets plain pointers to this session and to the settings, so both are declared
    // before it and outlive it.
    HttpSession http(nullptr, qEnvironmentVariable("VORNIC_TEST_CA"));
    MacUpdate::Services services;
    services.alerts = fixture.alerts;
    services.settings = fixture.settings.settings.get();
    services.http = &http;
    services.origin = service.origin;
    services.downloadOrigin = service.origin;
    services.version = API::version();
    const auto updater = std::make_shared<MacUpdate>(services);
    DetectorServices detection;
    detection.clock = std::make_shared<ManualLoopClock>();
    VornicApp app(*fixture.settings.settings, fixture.platform, fixture.screens,
                  test::serviceClient(service.origin, fixture.platform, *fixture.settings.settings),
                  updater, detection);
    app.show();
    Home& window = app.window();
    auto* offer = window.findChild<QAbstractButton*>(QStringLiteral("update"));
    auto* note = window.findChild<QLabel*>(QStringLiteral("updateNote"));
    ASSERT_TRUE(offer && note);
    // isVisibleTo asks about the button's own state within the window, so the result does not
    // depend on the window being on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return offer->isVisibleTo(&window); }, 10000));
    EXPECT_EQ(offer->text(), QStringLiteral("Обновить до 99.0.0"));
    // The offer takes a row of its own: the fixed height grows from 204 to 270 while the width
    // stays 440.
    EXPECT_EQ(window.size(), QSize(440, 270));

    // The feed now names the running version as current, so the next check finds nothing newer and
    // has to withdraw the offer.
    service.admin(
        "POST", "/__admin/release",
        QJsonObject{{"current", API::version()}, {"minimum", "0.0.0"}, {"sha256", digest}});
    app.showPreferences();
    ASSERT_TRUE(app.preferences());
    auto* check = app.preferences()->findChild<QAbstractButton*>(QStringLiteral("checkUpdate"));
    ASSERT_TRUE(check);
    check->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offer->isVisibleTo(&window); }, 10000));
    EXPECT_EQ(note->text(), QStringLiteral("Установлена актуальная версия ") + API::version());
    EXPECT_TRUE(note->isVisibleTo(&window));
    // One request came from showing the window and one from the button; opening the preferences
    // adds none.
    EXPECT_EQ(service.requestsTo("GET", "/api/recorder/macos").size(), 2);
}
