/*
 * Lays out the meeting detection settings and reports what the model says about detection. The
 * switches write to Settings by themselves, while the two status labels are filled from the model
 * through refreshSeen. The buttons act on the system through the platform objects, and their
 * results leave the page as text passed to the note callback. Both refresh methods run once at the
 * end of construction, because the signals report only later changes.
 */
#include "app/preferences/CallsPage.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/Card.h"
#include "app/ChromeButton.h"
#include "app/WidgetParts.h"
#include "app/preferences/BoundSwitch.h"
#include "core/Dededada.h"
#include "core/MacPrivacy.h"
#include "detect/ChromeCheck.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/null/NullObjects.h"

using namespace WidgetParts;

// note_ is called without a check for an empty function, so the caller must pass one that can be
// called.
CallsPage::CallsPage(Dededada& model, Settings& settings, Platform platform,
                     SignalSources signalSources, std::function<void(const QString&)> note,
                     QWidget* parent)
    : QWidget(parent),
      model_(model),
      settings_(settings),
      platform_(withNullObjects(std::move(platform))),
      signalSources_(withNullObjects(std::move(signalSources))),
      note_(std::move(note)) {
    QVBoxLayout* layout = stacked(this);
    auto [box, content] = card(QStringLiteral("Распознавание встреч"), "meetingDetection");
    content->addWidget(new BoundSwitch(QStringLiteral("Предлагать запись, когда начинается звонок"),
                                       SettingsKeys::meetingPrompts, settings_, "prompts"));
    content->addWidget(new BoundSwitch(QStringLiteral("Автоматически начинать запись встречи"),
                                       SettingsKeys::meetingAutoStart, settings_, "autoStart"));
    content->addWidget(
        new BoundSwitch(QStringLiteral("Автоматически завершать запись после выхода"),
                        SettingsKeys::meetingAutoStop, settings_, "autoStop"));
    content->addWidget(secondaryLabel(QStringLiteral(
        "При выключенном автозавершении Dededada предложит остановить запись. Во время записи "
        "проверяется, осталась ли вкладка встречи открытой.")));
    // Kept in a member, unlike the other switches, because refreshTabsSwitch enables and disables
    // it later.
    scanTabs_ = new BoundSwitch(QStringLiteral("Искать встречи и в фоновых вкладках"),
                                SettingsKeys::meetingTabs, settings_, "scanBrowserTabs");
    content->addWidget(scanTabs_);
    content->addWidget(secondaryLabel(QStringLiteral(
        "Активные вкладки Safari и Chromium проверяются автоматически. Для доступа к адресам "
        "встреч разрешите управление браузером в разделе «Автоматизация». Для чтения адреса в "
        "Firefox нужен «Универсальный доступ».")));
    accessNote_ = secondaryLabel(QString(), "browserAccessNote");
    meetingStatus_ = secondaryLabel(QString(), "meetingStatus");
    content->addWidget(accessNote_);
    content->addWidget(meetingStatus_);
    auto* accessibility =
        button(QStringLiteral("Уточнять состояние Google Meet через Универсальный доступ ↗"),
               "accessibility");
    connect(accessibility, &QAbstractButton::clicked, this, &CallsPage::pressAccessibility);
    auto* chrome = button(QStringLiteral("Проверить доступ к Google Chrome"), "checkChrome");
    connect(chrome, &QAbstractButton::clicked, this, &CallsPage::startChromeCheck);
    auto* automation = button(QStringLiteral("Автоматизация браузера ↗"), "automation");
    connect(automation, &QAbstractButton::clicked, this,
            [this] { platform_.workspace->openSystemSettings(SettingsPane::automation); });
    // The button is hidden where the workspace reports no automation pane, since its click could
    // then open nothing.
    automation->setVisible(platform_.workspace->hasSystemSettings(SettingsPane::automation));
    for (QWidget* each : {static_cast<QWidget*>(accessibility), static_cast<QWidget*>(chrome),
                          static_cast<QWidget*>(automation)}) {
        content->addWidget(each, 0, Qt::AlignLeft);
    }
    layout->addWidget(box);
    layout->addStretch();

    // Both signals lead to the same slot, which rereads both texts, so it does not matter which
    // one changed.
    for (auto changed : {&Dededada::browserAccessNoteChanged, &Dededada::meetingStatusChanged}) {
        connect(&model_, changed, this, &CallsPage::refreshSeen);
    }
    connect(&settings_, &Settings::changed, this, &CallsPage::refreshTabsSwitch);
    refreshSeen();
    refreshTabsSwitch();
}

// An empty text hides its label, so the layout keeps no blank row for it.
void CallsPage::refreshSeen() {
    accessNote_->setText(model_.browserAccessNote());
    accessNote_->setVisible(!model_.browserAccessNote().isEmpty());
    meetingStatus_->setText(model_.meetingStatus());
    meetingStatus_->setVisible(!model_.meetingStatus().isEmpty());
}

// One of the three settings is enough: with prompts and automatic start off but automatic stop on,
// the switch stays enabled. Disabling it leaves its stored value alone, so the choice is still
// there when detection is used again.
void CallsPage::refreshTabsSwitch() {
    // The background tabs are read only for something that uses the detection.
    scanTabs_->setEnabled(SettingsKeys::meetingPromptsOn(settings_) ||
                          SettingsKeys::meetingAutoStartOn(settings_) ||
                          SettingsKeys::meetingAutoStopOn(settings_));
}

// Tries to switch accessibility on, opens the settings pane if the system has one, and then
// chooses a note. Access that is already enabled ends the method early with a note and opens
// nothing.
void CallsPage::pressAccessibility() {
    AccessibilitySwitch& access = *platform_.accessibilitySwitch;
    if (access.enabled()) {
        note_(QStringLiteral("Универсальный доступ уже разрешён."));
        return;
    }
    const bool switchedOn = access.enable();
    const bool pane = platform_.workspace->hasSystemSettings(SettingsPane::accessibility);
    if (pane) {
        MacPrivacy::open(platform_, SettingsPane::accessibility);
    }
    // The note depends on both results. Switched on gives the advice to restart the browser, with
    // or without a pane. Not switched on and no pane gives instructions for the desktop settings.
    // Not switched on but with a pane gives no note, as the opened pane is the next step.
    if (switchedOn) {
        note_(QStringLiteral(
            "Универсальный доступ включён. Перезапустите браузер, чтобы он его увидел."));
    } else if (!pane) {
        note_(
            QStringLiteral("Включите поддержку специальных возможностей в настройках "
                           "рабочего стола и перезапустите браузер."));
    }
}

// The callback may arrive after the page has been destroyed, so it holds a QPointer instead of
// this, and a late result is dropped.
void CallsPage::startChromeCheck() {
    QPointer<CallsPage> self(this);
    [[maybe_unused]] auto running = checkChrome(signalSources_, [self](const QString& text) {
        if (self) {
            self->note_(text);
        }
    });
}
