/*
 * Drives the main window through the model's setters and reads back its labels, buttons and size
 * by widget name. HomeFixture joins the window to a real model on fake platform services, an
 * updater controlled by the test and a clock that moves on request. Many tests walk a table of
 * states through one window, so they also check that it redraws on each change; others build a new
 * window per case. Steps that depend on timers or on layout run the event loop until the expected
 * state appears.
 */
#include <gtest/gtest.h>

#include "support/DededadaProbe.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "AppFixture.h"
#include "app/ChromeButton.h"
#include "app/Home.h"
#include "app/QuotaBar.h"
#include "app/Updates.h"
#include "core/Phase.h"
#include "platform/base/SettingsKeys.h"
#include "service/BrowserLogin.h"
#include "support/Await.h"
#include "support/ServiceClient.h"

// The main window's content, offscreen, driven through the model's published state.

namespace {

const QString user = QStringLiteral("3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");

// An updater whose state the test sets; it remembers what it was asked to do.
class FakeUpdates : public Updates {
public:
    std::optional<QString> availableVersion() const override { return available; }
    QString note() const override { return status; }
    bool busy() const override { return working; }
    QCoro::Task<void> check(Dededada&, bool manual) override {
        // Keeps the `manual` flag of each call in order, so a test can tell both how many checks
        // ran and that they were automatic. The coroutine ends without a pause.
        checks << manual;
        co_return;
    }
    QCoro::Task<void> installAvailable(Dededada&) override {
        ++installs;
        co_return;
    }

    // Changes the three values first and signals once, so a listener that reads them back never
    // sees a half-changed state.
    void set(std::optional<QString> version, QString note = {}, bool busy = false) {
        available = std::move(version);
        status = std::move(note);
        working = busy;
        emit changed();
    }

    std::optional<QString> available;
    QString status;
    bool working = false;
    QList<bool> checks;
    int installs = 0;
};

// Time moves only when the test says so; pauses end when their time has come.
struct FakeClock {
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 30), Qt::UTC);
    // Each entry is the time a pause ends and its timer. QPointer turns null when the timer is
    // deleted, so an entry left behind by a closed window is harmless to look at.
    QList<std::pair<QDateTime, QPointer<QTimer>>> pending;

    // Gives the window its two time functions: one reads the current time, the other notes a pause
    // instead of starting the timer. Both hold `this`, so the clock must outlive the window and
    // must not be moved.
    Home::Clock clock() {
        return {[this] { return now; },
                [this](QTimer& timer, int milliseconds) {
                    pending.append({now.addMSecs(milliseconds), &timer});
                }};
    }
    // True when a timer that still exists waits for exactly this moment; a pause that ends a
    // millisecond later does not count.
    bool armedFor(const QDateTime& when) const {
        return std::any_of(pending.begin(), pending.end(),
                           [&](const auto& each) { return each.first == when && each.second; });
    }
    // Moves the time and releases the pauses that have ended. With a pause noted at 9:30:00 for
    // 1000 ms, advance(999) leaves it waiting and one more millisecond starts its timer.
    void advance(qint64 milliseconds) {
        now = now.addMSecs(milliseconds);
        // Taken out first: a timer that fires re-arms itself into the list.
        const auto due = pending;
        pending.removeIf([this](const auto& each) { return each.first <= now; });
        for (const auto& [when, timer] : due) {
            // Uses the same limit as the removal above, so an entry is either released or kept,
            // never both.
            if (when <= now && timer) {
                // A zero interval fires on the next turn of the event loop, not here, so the test
                // must run the loop before it sees the effect.
                timer->start(0);
            }
        }
    }
};

// The window holds references to the model, the updater and the clock. It is declared last, so it
// is destroyed first, while they still exist.
struct HomeFixture : AppFixture {
    FakeClock time;
    std::unique_ptr<Dededada> model;
    FakeUpdates updates;
    std::unique_ptr<Home> window;

    // Without updates the window gets a null updater, which is its state when the application
    // cannot update itself.
    explicit HomeFixture(bool withUpdates = false) {
        // A port nobody listens on: these tests never reach the service.
        model =
            std::make_unique<Dededada>(platform, *settings.settings,
                                       test::serviceClient(QStringLiteral("https://127.0.0.1:9"),
                                                           platform, *settings.settings));
        window = std::make_unique<Home>(*model, *settings.settings,
                                        Home::Services{workspace, alerts, audio, screens},
                                        withUpdates ? &updates : nullptr, time.clock());
    }

    // Sets the owner and the name straight on the model, so the window shows its signed-in content
    // without a sign-in or a request.
    void signIn() {
        model->setOwner(user);
        model->setAccount(QStringLiteral("Анна Петрова"));
    }

    template <typename T = QWidget>
    T* find(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        if (!found) {
            // Throws instead of returning null: a misspelt or removed widget name then fails the
            // test with that name, where a null pointer would crash the program.
            throw std::runtime_error(std::string("no widget named ") + name);
        }
        return found;
    }
    ChromeButton* button(const char* name) const { return find<ChromeButton>(name); }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    // Asks whether the widget would show if the window did, since most tests never show the window
    // and isVisible() would then be false for all its widgets.
    bool shows(const char* name) const { return find(name)->isVisibleTo(window.get()); }
};

}  // namespace

TEST(HomeSignIn, CardAndButtonFollowThePhase) {
    struct Case {
        Phase phase;
        QString prompt;
        QString button;
        bool enabled;
    };
    const QString invite = QStringLiteral("Войдите, чтобы записать встречу.");
    const QString signIn = QStringLiteral("Войти через браузер");
    // Sign-in can begin only when idle. During the sign-in the same button stays enabled but
    // cancels it; in the other phases listed it keeps its usual title and is disabled.
    const QList<Case> cases = {
        {Phase::idle, invite, signIn, true},
        {Phase::login, "Подтвердите вход в открывшемся браузере.", "Отменить вход", true},
        {Phase::restoring, invite, signIn, false},
        {Phase::logout, invite, signIn, false},
        {Phase::preview, invite, signIn, false},
        {Phase::updating, invite, signIn, false},
    };
    HomeFixture fixture;
    for (const Case& each : cases) {
        SCOPED_TRACE(phaseName(each.phase).toStdString());
        // The probe sets the phase directly, so phases that are short or need the service can be
        // held still and examined.
        DededadaProbe::setPhase(*fixture.model, each.phase);
        EXPECT_EQ(fixture.text("signInPrompt"), each.prompt);
        EXPECT_EQ(fixture.button("signIn")->text(), each.button);
        EXPECT_EQ(fixture.button("signIn")->isEnabled(), each.enabled);
        EXPECT_TRUE(fixture.button("signIn")->chrome().primary);
    }
}

TEST(HomeSignIn, SignedOutShowsNoHeaderButtonsAndNoRecordingBlock) {
    HomeFixture fixture;
    // The smaller size belongs to the signed-out window, which holds just the sign-in card.
    EXPECT_EQ(fixture.window->size(), QSize(440, 204));
    for (const char* name : {"search", "folder", "preferences", "record", "monitor", "freeSpace"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fixture.shows(name));
    }
    EXPECT_TRUE(fixture.shows("signIn"));
    // Signing in on the same window must swap the card for the header buttons and the recording
    // block, without building the window again.
    fixture.signIn();
    for (const char* name : {"search", "folder", "preferences", "record", "monitor", "freeSpace"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fixture.shows(name));
    }
    EXPECT_FALSE(fixture.shows("signIn"));
}

TEST(HomeSignIn, ButtonCancelsTheBrowserSignInInProgress) {
    HomeFixture fixture;
    // The browser opens the page and the user never answers.
    auto signingIn = fixture.model->login();
    ASSERT_EQ(fixture.model->phase(), Phase::login);
    ASSERT_EQ(fixture.workspace->opened.size(), 1);
    EXPECT_FALSE(fixture.shows("message"));  // "Подтвердите вход в браузере." is the card's job

    fixture.button("signIn")->click();
    // The click must let the paused task finish; awaiting it here proves that and leaves no
    // coroutine running when the fixture goes.
    test::await(std::move(signingIn));
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    // Cancelling is the user's own choice, so no error text remains.
    EXPECT_EQ(fixture.model->message(), "");
    EXPECT_EQ(fixture.button("signIn")->text(), "Войти через браузер");
}

TEST(HomeMessage, HiddenOnlyWhileTheBrowserSignInRuns) {
    struct Case {
        bool signedIn;
        Phase phase;
        QString message;
        bool shown;
    };
    // Only the sign-in phase hides a message that has text, since the card already says the same;
    // an empty message is never shown.
    const QList<Case> cases = {
        {false, Phase::idle, "Сессия завершилась. Войдите снова.", true},
        {false, Phase::login, "Подтвердите вход в браузере.", false},
        {false, Phase::idle, "", false},
        {true, Phase::idle, "Запись сохранена.", true},
        {true, Phase::recording, "Запись сохранена.", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE((phaseName(each.phase) + " " + each.message).toStdString());
        // A new window for each case, because the sign-in state differs between cases and the
        // fixture offers no way to sign out.
        HomeFixture fixture;
        if (each.signedIn) {
            fixture.signIn();
        }
        DededadaProbe::setPhase(*fixture.model, each.phase);
        fixture.model->setMessage(each.message);
        EXPECT_EQ(fixture.shows("message"), each.shown);
        if (each.shown) {
            EXPECT_EQ(fixture.text("message"), each.message);
            // Selectable text lets the user copy an error message.
            EXPECT_TRUE(fixture.find<QLabel>("message")->textInteractionFlags() &
                        Qt::TextSelectableByMouse);
        }
    }
}

TEST(HomeRecording, ButtonTitleSymbolAndEnabledByPhase) {
    struct Case {
        Phase phase;
        bool requiredUpdate;
        QString title;
        Symbol symbol;
        bool enabled;
    };
    const QString start = QStringLiteral("Начать запись");
    // A required update blocks the start of a recording but not its end: the button stays enabled
    // while recording, or the user could not stop. The stop symbol appears only in that phase.
    const QList<Case> cases = {
        {Phase::idle, false, start, Symbol::CircleFill, true},
        {Phase::idle, true, start, Symbol::CircleFill, false},
        {Phase::starting, false, "Подготовка…", Symbol::CircleFill, false},
        {Phase::recording, false, "Остановить и загрузить", Symbol::StopFill, true},
        {Phase::recording, true, "Остановить и загрузить", Symbol::StopFill, true},
        {Phase::stopping, false, "Сохраняем…", Symbol::CircleFill, false},
        {Phase::restoring, false, start, Symbol::CircleFill, false},
        {Phase::logout, false, start, Symbol::CircleFill, false},
        {Phase::preview, false, start, Symbol::CircleFill, false},
        {Phase::updating, false, start, Symbol::CircleFill, false},
    };
    HomeFixture fixture;
    fixture.signIn();
    for (const Case& each : cases) {
        SCOPED_TRACE((phaseName(each.phase) + (each.requiredUpdate ? " required update" : ""))
                         .toStdString());
        // Set before the phase, so the checks below see both values of the case and none left over
        // from the case before.
        fixture.model->setRequiredUpdate(each.requiredUpdate);
        DededadaProbe::setPhase(*fixture.model, each.phase);
        ChromeButton* record = fixture.button("record");
        EXPECT_EQ(record->text(), each.title);
        EXPECT_EQ(record->symbol(), each.symbol);
        EXPECT_EQ(record->isEnabled(), each.enabled);
        EXPECT_TRUE(record->chrome().primary);
    }
}

TEST(HomeAccount, SignOutOnlyWhenIdleAndNotUploading) {
    struct Case {
        Phase phase;
        bool uploading;
        bool enabled;
    };
    // Signing out needs both an idle phase and no upload. The second case is idle and still
    // disabled, which shows that the phase alone is not enough.
    const QList<Case> cases = {
        {Phase::idle, false, true},       {Phase::idle, true, false},
        {Phase::recording, false, false}, {Phase::login, false, false},
        {Phase::logout, false, false},    {Phase::restoring, false, false},
    };
    HomeFixture fixture;
    fixture.signIn();
    for (const Case& each : cases) {
        SCOPED_TRACE((phaseName(each.phase) + (each.uploading ? " uploading" : "")).toStdString());
        DededadaProbe::setPhase(*fixture.model, each.phase);
        fixture.model->setUploading(each.uploading);
        EXPECT_EQ(fixture.button("logout")->isEnabled(), each.enabled);
        // Refreshing the allowance, unlike signing out, stays possible in each of these states.
        EXPECT_TRUE(fixture.button("refreshUsage")->isEnabled());
    }
    EXPECT_EQ(fixture.text("accountName"), "Анна Петрова");
}

TEST(HomeAccount, AllowanceTextAndBar) {
    struct Case {
        // The quota holds the plan's name, the time left and the plan's total, both in
        // milliseconds. The text and the bar are computed from them separately.
        std::optional<Quota> quota;
        QString text;     // "" when the allowance line is not shown
        double barTotal;  // the bar's total, as drawn
        double filled;    // the bar's filled share
    };
    // For Pro, 30600000 of 36000000 ms is 8 h 30 min of 10 h, and the bar is filled to 0.85. For
    // Trial, 1 of 1 ms reads as 0 minutes in whole minutes, yet the bar is full. In the last Pro
    // case 25 h are left of 1 h: the text shows it as it is, while the bar stops at 1.
    const QList<Case> cases = {
        {Quota{"Pro", 30600000, 36000000}, "Pro  ·  Транскрипция: осталось 8 ч 30 мин из 10 ч",
         36000000, 0.85},
        // A plan of 0 ms draws an empty bar instead of dividing by zero.
        {Quota{"Free", 0, 0}, "Free  ·  Транскрипция: осталось 0 мин из 0 мин", 1, 0},
        {Quota{"Trial", 1, 1}, "Trial  ·  Транскрипция: осталось 0 мин из 0 мин", 1, 1},
        {Quota{"Pro", 90000000, 3600000}, "Pro  ·  Транскрипция: осталось 25 ч из 1 ч", 3600000, 1},
        {std::nullopt, "", 0, 0},
    };
    HomeFixture fixture;
    fixture.signIn();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        fixture.model->setQuota(each.quota);
        EXPECT_EQ(fixture.shows("quota"), each.quota.has_value());
        EXPECT_EQ(fixture.shows("quotaBar"), each.quota.has_value());
        // The line about missing data and the allowance line replace each other: exactly one is
        // shown. The empty case comes last, so the widgets filled by earlier cases must be hidden
        // again.
        EXPECT_EQ(fixture.shows("noQuota"), !each.quota.has_value());
        if (each.quota) {
            EXPECT_EQ(fixture.text("quota"), each.text);
            const auto* bar = fixture.find<QuotaBar>("quotaBar");
            EXPECT_EQ(bar->total(), each.barTotal);
            EXPECT_DOUBLE_EQ(bar->fraction(), each.filled);
        } else {
            EXPECT_EQ(fixture.text("noQuota"), "Данные о лимите недоступны");
            // The placeholder role makes the line look secondary, in the colour that the current
            // palette gives to it.
            EXPECT_EQ(fixture.find<QLabel>("noQuota")->foregroundRole(), QPalette::PlaceholderText);
        }
    }
}

TEST(HomeUploads, SpinnerRetryOrNothing) {
    struct Case {
        bool uploading;
        int pending;
        bool spinner;
        QString retry;  // "" when the retry button is not shown
    };
    // The retry button needs pending recordings and no upload in progress. With three pending and
    // an upload running, only the spinner shows.
    const QList<Case> cases = {
        {false, 3, false, "Повторить загрузку (3)"},
        {false, 1, false, "Повторить загрузку (1)"},
        {true, 3, true, ""},
        {false, 0, false, ""},
    };
    HomeFixture fixture;
    fixture.signIn();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.pending);
        fixture.model->setUploading(each.uploading);
        fixture.model->setPending(each.pending);
        EXPECT_EQ(fixture.shows("uploading"), each.spinner);
        EXPECT_EQ(fixture.shows("retryUpload"), !each.retry.isEmpty());
        if (!each.retry.isEmpty()) {
            EXPECT_EQ(fixture.button("retryUpload")->text(), each.retry);
        }
    }
}

TEST(HomeDevices, MicrophoneRowFallsBackToTheDefaultInputThenToTheSystem) {
    // Separates three things that can disagree: the device the user chose, the list the model last
    // read and what is connected now.
    struct Case {
        const char* name;
        bool microphone;
        QString chosen;                  // chosen while every device was plugged in
        QList<CaptureDevice> listed;     // then the model read the devices again
        QList<CaptureDevice> connected;  // what the sound server has now
        QString defaultInput;
        QString text;
    };
    const CaptureDevice usb{"usb", "USB Mic"};
    const CaptureDevice builtIn{"builtin", "Built-in Microphone"};
    // An absent chosen device leads to the name of the default input, and an absent or unknown
    // default to the general text. In "default plugged in since" the model's list is still empty,
    // but the name is found among the devices connected now. "off" wins over all of these.
    const QList<Case> cases = {
        {"off", false, "usb", {usb, builtIn}, {usb, builtIn}, "builtin", "Выключен"},
        {"chosen", true, "usb", {usb, builtIn}, {usb, builtIn}, "builtin", "USB Mic"},
        {"unplugged", true, "usb", {builtIn}, {builtIn}, "builtin", "Built-in Microphone"},
        {"system default", true, "", {usb, builtIn}, {usb, builtIn}, "usb", "USB Mic"},
        {"default plugged in since", true, "", {}, {usb}, "usb", "USB Mic"},
        {"unplugged, no default", true, "usb", {builtIn}, {builtIn}, "", "По умолчанию в macOS"},
        {"unknown default", true, "", {builtIn}, {builtIn}, "gone", "По умолчанию в macOS"},
        {"nothing at all", true, "", {}, {}, "", "По умолчанию в macOS"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        HomeFixture fixture;
        // The order matters: the choice is made while both devices are listed, then the model
        // reads the reduced list, and the last assignment changes the connected devices without
        // telling the model.
        fixture.audio->devices = {usb, builtIn};
        fixture.model->devices();
        fixture.model->setMicrophoneID(each.chosen);
        fixture.audio->devices = each.listed;
        fixture.model->devices();
        fixture.audio->devices = each.connected;
        fixture.audio->defaultDevice = each.defaultInput;
        // Set after the devices have reached their final state, so the row is drawn again from
        // that state.
        fixture.model->setMicrophone(each.microphone);
        fixture.signIn();
        EXPECT_EQ(fixture.text("microphone"), each.text);
    }
}

TEST(HomeDevices, MonitorAndComputerSoundRows) {
    HomeFixture fixture;
    fixture.audio->outputName = QStringLiteral("Speakers");
    fixture.signIn();
    // Nothing chosen yet: the main display.
    EXPECT_EQ(fixture.text("monitor"), "Built-in Retina Display: 2880 × 1800 — основной");
    fixture.model->setSelected(22);
    EXPECT_EQ(fixture.text("monitor"), "DELL U2415: 1920 × 1200");
    EXPECT_EQ(fixture.text("systemAudio"), "Speakers");
    // Switching the sound off hides the device name, and switching it on again must bring back the
    // current one, not a remembered one.
    fixture.model->setSystemAudio(false);
    EXPECT_EQ(fixture.text("systemAudio"), "Выключен");
    fixture.model->setSystemAudio(true);
    fixture.audio->outputName.clear();
    fixture.model->setSelected(11);  // any change redraws the rows
    EXPECT_EQ(fixture.text("systemAudio"), "Системный звук macOS");
    // Another default output chosen in the sound server's settings.
    fixture.audio->outputName = QStringLiteral("Headphones");
    // No model setter is called here: the signal of the audio devices alone must refresh the row.
    emit fixture.audio->changed();
    EXPECT_EQ(fixture.text("systemAudio"), "Headphones");
}

TEST(HomeFrame, SizeFollowsSignInAndTheUpdateRows) {
    struct Case {
        bool signedIn;
        std::optional<QString> available;
        QString note;
        QSize size;
    };
    // The update rows add 66 to the height in both states: 204 becomes 270 and 445 becomes 511. An
    // offer or a note alone is enough for the full step, and the width depends only on the
    // sign-in.
    const QList<Case> cases = {
        {false, std::nullopt, "", {440, 204}},
        {true, std::nullopt, "", {550, 445}},
        {false, "0.2.0", "", {440, 270}},
        {true, "0.2.0", "", {550, 511}},
        {true, std::nullopt, "Обновление скачано.", {550, 511}},
        {false, std::nullopt, "Обновление скачано.", {440, 270}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.size.height());
        HomeFixture fixture(true);
        if (each.signedIn) {
            fixture.signIn();
        }
        fixture.updates.set(each.available, each.note);
        EXPECT_EQ(fixture.window->size(), each.size);
        // Equal minimum and maximum sizes keep the user from resizing the window. All three must
        // change together when its content does.
        EXPECT_EQ(fixture.window->minimumSize(), each.size);
        EXPECT_EQ(fixture.window->maximumSize(), each.size);
        EXPECT_EQ(fixture.shows("update"), each.available.has_value());
        EXPECT_EQ(fixture.shows("updateNote"), !each.note.isEmpty());
    }
    // Back to no offer: the window shrinks again.
    HomeFixture fixture(true);
    fixture.updates.set("0.2.0");
    fixture.updates.set(std::nullopt);
    EXPECT_EQ(fixture.window->size(), QSize(440, 204));
}

// Every text and button that shows lies wholly inside the window, and wrapped texts get the
// height that their lines need: nothing runs off the bottom edge of the fixed-size window.
TEST(HomeFrame, LongMessageUnderTheRetryButtonStaysInsideTheWindow) {
    struct Case {
        const char* name;
        bool signedIn;
        Phase phase;
        int pending;
        // Switches on the offer with a note, and for a signed-in user the browser access note as
        // well, so that the window is as full as the case allows.
        bool updateRows;
        // The size without the long message, which the window may exceed while the message shows
        // and must return to afterwards.
        QSize usual;
    };
    const QList<Case> cases = {
        {"signed out", false, Phase::idle, 0, false, {440, 204}},
        {"signed out, update rows", false, Phase::idle, 0, true, {440, 270}},
        {"retry", true, Phase::idle, 3, false, {550, 445}},
        {"recording, retry", true, Phase::recording, 1, false, {550, 445}},
        {"retry, access note, update rows", true, Phase::idle, 3, true, {550, 511}},
    };
    // Long enough to wrap over several lines at either window width.
    const QString failure = QStringLiteral(
        "Не удалось отправить запись: сервер не ответил за отведённое время. Повторите загрузку "
        "позже или проверьте подключение к сети.");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        HomeFixture fixture(true);
        // Shown, so that the layouts place what they hold; the restore at showing ends first.
        fixture.window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.updates.checks.isEmpty(); }, 5000));
        if (each.signedIn) {
            fixture.signIn();
            fixture.model->setBrowserAccessNote(
                each.updateRows ? QStringLiteral("Нет доступа к вкладкам Chrome.") : QString());
        }
        if (each.updateRows) {
            fixture.updates.set("0.2.0", QStringLiteral("Обновление скачано."));
        }
        DededadaProbe::setPhase(*fixture.model, each.phase);
        fixture.model->setPending(each.pending);
        fixture.model->setMessage(failure);

        // Lists the visible labels and buttons that are cut off, by name and text. Other widgets
        // are skipped, since they are containers or drawings without text of their own to lose.
        const auto cutOff = [&] {
            QStringList cut;
            for (QWidget* widget : fixture.window->findChildren<QWidget*>()) {
                auto* label = qobject_cast<QLabel*>(widget);
                if (!widget->isVisible() || (!label && !qobject_cast<QAbstractButton*>(widget))) {
                    continue;
                }
                // Translates the widget's place into window coordinates; its own geometry is
                // relative to its parent and could not be compared with the window's rectangle.
                const QRect placed(widget->mapTo(fixture.window.get(), QPoint(0, 0)),
                                   widget->size());
                // A label can lie inside the window and still lose lines. heightForWidth gives the
                // height that the wrapped text needs at the present width, so a smaller height
                // means hidden text.
                const bool squeezed = label && label->wordWrap() &&
                                      label->height() < label->heightForWidth(label->width());
                if (!fixture.window->rect().contains(placed) || squeezed) {
                    cut << widget->objectName() + " " + (label ? label->text() : QString());
                }
            }
            return cut;
        };
        // Layouts are applied by later events, so the window gets up to two seconds to settle. The
        // check on the next line repeats the question so that a failure prints the widgets
        // concerned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return cutOff().isEmpty(); }, 2000));
        EXPECT_EQ(cutOff(), QStringList());
        auto* message = fixture.find<QLabel>("message");
        EXPECT_TRUE(message->isVisible());
        // Two line heights prove that the text really wrapped; a message on one line would make
        // the checks above too easy.
        EXPECT_GE(message->height(), 2 * message->fontMetrics().lineSpacing());
        if (each.signedIn) {
            EXPECT_TRUE(fixture.shows("retryUpload"));
        }
        // The window may grow in height to hold the message, but never in width.
        EXPECT_EQ(fixture.window->width(), each.usual.width());
        EXPECT_GE(fixture.window->height(), each.usual.height());

        // Without the message the window takes its usual size again where that suffices.
        fixture.model->setMessage(QString());
        fixture.model->setPending(0);
        fixture.model->setBrowserAccessNote(QString());
        EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.window->size() == each.usual; }, 2000))
            << fixture.window->height();
    }
}

TEST(HomeUpdate, OfferTextAndEnabledByState) {
    struct Case {
        Phase phase;
        bool requiredUpdate;
        bool busy;
        bool uploading;
        QString text;
        bool enabled;
    };
    const QString offer = QStringLiteral("Обновить до 0.2.0");
    // Installing needs an idle phase, an updater that is not busy and no upload; each disabled
    // case breaks one of these. A required update changes the title and leaves the button enabled.
    const QList<Case> cases = {
        {Phase::idle, false, false, false, offer, true},
        {Phase::idle, true, false, false, "Для новой записи обновите до 0.2.0", true},
        {Phase::idle, false, true, false, offer, false},
        {Phase::idle, false, false, true, offer, false},
        {Phase::recording, false, false, false, offer, false},
        {Phase::updating, false, false, false, offer, false},
        {Phase::login, false, false, false, offer, false},
    };
    HomeFixture fixture(true);
    fixture.signIn();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text.toStdString() + " " + phaseName(each.phase).toStdString());
        DededadaProbe::setPhase(*fixture.model, each.phase);
        fixture.model->setRequiredUpdate(each.requiredUpdate);
        fixture.model->setUploading(each.uploading);
        // Set last; the signal it sends makes the window read the updater again after the model's
        // values are in place.
        fixture.updates.set("0.2.0", {}, each.busy);
        EXPECT_EQ(fixture.button("update")->text(), each.text);
        EXPECT_EQ(fixture.button("update")->isEnabled(), each.enabled);
    }
    // The table ends in the login phase, where the button is disabled and a click would do
    // nothing, so the state is put back first.
    DededadaProbe::setPhase(*fixture.model, Phase::idle);
    fixture.model->setUploading(false);
    fixture.updates.set("0.2.0");
    fixture.button("update")->click();
    EXPECT_EQ(fixture.updates.installs, 1);
    // With the offer and the required update, recording waits for the update.
    fixture.model->setRequiredUpdate(true);
    EXPECT_FALSE(fixture.button("record")->isEnabled());
}

// A required update alone must not bring up rows that have no updater behind them; the size stays
// that of the signed-in window.
TEST(HomeUpdate, WithoutAnUpdaterThereAreNoUpdateRows) {
    HomeFixture fixture;
    fixture.signIn();
    fixture.model->setRequiredUpdate(true);
    EXPECT_FALSE(fixture.shows("update"));
    EXPECT_FALSE(fixture.shows("updateNote"));
    EXPECT_EQ(fixture.window->size(), QSize(550, 445));
}

TEST(HomeStartUp, RestoresOnFirstShowThenChecksForUpdatesEveryHalfHour) {
    HomeFixture fixture(true);
    // The spy is attached before the first showing, so it also counts the phase changes of the
    // start-up.
    QSignalSpy phases(fixture.model.get(), &Dededada::phaseChanged);
    fixture.window->show();
    // Hiding and showing again must not start the restore or the series of checks a second time.
    fixture.window->hide();
    fixture.window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.updates.checks.isEmpty(); }, 5000));
    EXPECT_EQ(fixture.model->phase(), Phase::idle);
    // The next check is due in half an hour, and comes then; a second start-up would have
    // doubled it.
    const QDateTime halfHour = fixture.time.now.addSecs(1800);
    EXPECT_TRUE(fixture.time.armedFor(halfHour));
    // Makes the half-hour pause end, 1800000 ms, without waiting for it; the check then runs from
    // the event loop, hence the wait below.
    fixture.time.advance(1800 * 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.updates.checks.size() >= 2; }, 5000));
    // One restore ("restoring", then "idle") and one automatic check each time, however often
    // shown.
    EXPECT_EQ(phases.count(), 2);
    EXPECT_EQ(fixture.updates.checks, (QList<bool>{false, false}));
}

TEST(HomeClock, RunningTimeText) {
    struct Case {
        std::optional<qint64> startedMsAgo;
        QString text;
    };
    // Whole seconds only, so 999 ms still reads as zero. 3725000 ms is 3600 + 120 + 5 seconds,
    // "01:02:05". A start in the future gives zero and not a negative time, and hours go on past
    // 99 instead of wrapping at a day.
    const QList<Case> cases = {
        {std::nullopt, "00:00:00"}, {0, "00:00:00"},       {999, "00:00:00"},
        {1000, "00:00:01"},         {3725000, "01:02:05"}, {-5000, "00:00:00"},
        {360000000, "100:00:00"},
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        const std::optional<QDateTime> started =
            each.startedMsAgo ? std::optional<QDateTime>(now.addMSecs(-*each.startedMsAgo))
                              : std::nullopt;
        EXPECT_EQ(Home::runningTime(started, now), each.text);
    }
}

TEST(HomeClock, RedrawnEverySecondWhileRecording) {
    HomeFixture fixture;
    fixture.signIn();
    // Started 61 seconds before the fixture's time, which makes the first text 00:01:01 as soon as
    // the phase changes.
    fixture.model->setStarted(fixture.time.now.addSecs(-61));
    DededadaProbe::setPhase(*fixture.model, Phase::recording);
    EXPECT_EQ(fixture.text("runningTime"), "00:01:01");
    // Two steps are needed: the first shows that the timer was set when recording began, the
    // second that it sets itself again after firing.
    for (const char* next : {"00:01:02", "00:01:03"}) {
        fixture.time.advance(1000);
        // The released timer fires from the event loop, so the new text appears only after the
        // wait has run it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.text("runningTime") == next; }, 5000))
            << fixture.text("runningTime").toStdString();
    }
}

TEST(HomeHeader, SearchFolderAndPreferencesButtons) {
    HomeFixture fixture;
    fixture.signIn();
    fixture.button("search")->click();
    ASSERT_EQ(fixture.workspace->opened.size(), 1);
    // The address is the client's origin from the fixture followed by the search fragment, so the
    // button follows the configured service.
    EXPECT_EQ(fixture.workspace->opened.last(), QUrl("https://127.0.0.1:9/#search"));

    EXPECT_EQ(fixture.button("folder")->toolTip(), "Папка записей");
    fixture.button("folder")->click();
    // The folder lies under the fixture's temporary home. The click has to create it before
    // opening it, as no recording has been made yet.
    EXPECT_TRUE(QDir(fixture.model->folder()).exists());
    EXPECT_EQ(fixture.workspace->opened.last(), QUrl::fromLocalFile(fixture.model->folder()));

    EXPECT_EQ(fixture.button("preferences")->toolTip(), "Настройки записи");
    // The window only asks for the preferences by this signal; opening them is left to whoever
    // listens.
    QSignalSpy preferences(fixture.window.get(), &Home::preferencesRequested);
    fixture.button("preferences")->click();
    EXPECT_EQ(preferences.count(), 1);
}

TEST(HomeAccessNote, ShownWithMeetingPromptsAndOpensAutomationSettings) {
    HomeFixture fixture;
    fixture.signIn();
    EXPECT_FALSE(fixture.shows("browserAccessNote"));
    const QString note = QStringLiteral("Нет доступа к вкладкам Chrome. Разрешите управление.");
    fixture.model->setBrowserAccessNote(note);
    EXPECT_TRUE(fixture.shows("browserAccessNote"));
    EXPECT_EQ(fixture.button("browserAccessNote")->text(), note);
    EXPECT_TRUE(fixture.button("browserAccessNote")->isEnabled());
    fixture.button("browserAccessNote")->click();
    // The fake notes the pane it was asked for: the note itself is the button that leads to the
    // automation settings.
    EXPECT_EQ(fixture.workspace->settingsOpened, QList{SettingsPane::automation});
    // The preferences switch off meeting prompts: the note goes at once.
    fixture.settings.settings->set(SettingsKeys::meetingPrompts, false);
    EXPECT_FALSE(fixture.shows("browserAccessNote"));
    fixture.settings.settings->set(SettingsKeys::meetingPrompts, true);
    EXPECT_TRUE(fixture.shows("browserAccessNote"));
}

TEST(HomeAccessNote, StillShownButInertWithoutASettingsPane) {
    HomeFixture fixture;
    // Makes the fake report that this pane cannot be opened; set before the note so that the
    // window sees it when it draws the button.
    fixture.workspace->withoutSettings = {SettingsPane::automation};
    fixture.signIn();
    fixture.model->setBrowserAccessNote(QStringLiteral("Нет доступа к вкладкам Chrome."));
    EXPECT_TRUE(fixture.shows("browserAccessNote"));
    EXPECT_FALSE(fixture.button("browserAccessNote")->isEnabled());
    // In Qt, click() on a disabled button does nothing, so no pane may be recorded; the text still
    // tells the user what is wrong.
    fixture.button("browserAccessNote")->click();
    EXPECT_TRUE(fixture.workspace->settingsOpened.isEmpty());
}
