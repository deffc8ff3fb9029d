/*
 * Builds a settings page of two cards whose controls write straight to the shared Settings object,
 * with no apply step. The theme buttons and the switches store a value on a click;
 * Settings::changed then comes back and refreshTheme marks the button that fits the stored theme.
 * The update button only announces that the sheet should close and then runs the callback it was
 * given. buildAppearance has to run before the constructor connects refreshTheme, because it
 * creates the button group that refreshTheme reads.
 */
#include "app/preferences/ApplicationPage.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "app/Card.h"
#include "app/ChromeButton.h"
#include "app/WidgetParts.h"
#include "app/preferences/BoundSwitch.h"
#include "core/Dededada.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/null/NullObjects.h"

using namespace WidgetParts;

QString ApplicationPage::versionLine(const QString& version) {
    return QStringLiteral("Vornic Dededada · ") + version + QStringLiteral(" · Тестовая версия");
}

ApplicationPage::ApplicationPage(Dededada& model, Settings& settings, Platform platform,
                                 std::function<void()> checkUpdate, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      platform_(withNullObjects(std::move(platform))),
      checkUpdate_(std::move(checkUpdate)) {
    QVBoxLayout* layout = stacked(this);
    layout->addWidget(buildAppearance());
    auto [box, content] = card(QStringLiteral("Приложение"), "application");
    auto* version = new QLabel(versionLine(QStringLiteral(VORNIC_SHORT_VERSION)));
    version->setObjectName(QStringLiteral("version"));
    content->addWidget(version);
    content->addWidget(
        new BoundSwitch(QStringLiteral("Скачивать обновления и устанавливать при выходе"),
                        SettingsKeys::autoUpdate, settings_, "autoUpdate"));
    content->addWidget(new BoundSwitch(QStringLiteral("Запускать при входе в систему"),
                                       SettingsKeys::startAtLogin, settings_, "startAtLogin"));
    // BoundSwitch connects its own write to toggled in its constructor, and Qt runs slots in the
    // order they were connected, so refreshIndicator finds the new value stored. A change made
    // elsewhere is shown with signals blocked and does not come through this connection.
    auto* timer = new BoundSwitch(QStringLiteral("Показывать секундомер поверх окон"),
                                  SettingsKeys::showRecordingTimer, settings_, "showTimer");
    // After the setting is written: the timer panel follows it at once.
    connect(timer, &QCheckBox::toggled, &model, &Dededada::refreshIndicator);
    content->addWidget(timer);
    auto* buttons = new QHBoxLayout;
    auto* update = button(QStringLiteral("Проверить обновления"), "checkUpdate");
    // The signal is handled before the callback starts, since Preferences connects it directly to
    // accept. The callback may be empty, and calling an empty std::function would throw.
    connect(update, &QAbstractButton::clicked, this, [this] {
        emit closeRequested();
        if (checkUpdate_) {
            checkUpdate_();
        }
    });
    auto* download = button(QStringLiteral("Страница скачивания ↗"), "downloadPage");
    connect(download, &QAbstractButton::clicked, this,
            [this] { platform_.workspace->openUrl(QUrl(QStringLiteral(VORNIC_DOWNLOAD_PAGE))); });
    buttons->addWidget(update);
    buttons->addWidget(download);
    buttons->addStretch();
    content->addLayout(buttons);
    layout->addWidget(box);
    layout->addStretch();
    // No key is compared here: a change of any setting rereads the theme, which costs only three
    // comparisons.
    connect(&settings_, &Settings::changed, this, &ApplicationPage::refreshTheme);
}

QWidget* ApplicationPage::buildAppearance() {
    auto [box, content] = card(QStringLiteral("Оформление"), "appearance");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Тема")));
    theme_ = new QButtonGroup(box);
    const QList<std::pair<QString, QString>> choices{{QStringLiteral("Тёмная"), "dark"},
                                                     {QStringLiteral("Светлая"), "light"},
                                                     {QStringLiteral("Как в macOS"), "system"}};
    for (const auto& [label, value] : choices) {
        auto* choice = new QPushButton(label);
        // The object name carries the stored value, as in "theme:dark". refreshTheme builds the
        // same string to find the button, so the prefix must match in both places.
        choice->setObjectName(QStringLiteral("theme:") + value);
        choice->setStyleSheet(segmentStyle());
        choice->setCheckable(true);
        theme_->addButton(choice);
        // clicked comes from the user and not from setChecked, so refreshTheme can move the mark
        // without writing the setting again.
        connect(choice, &QAbstractButton::clicked, this,
                [this, value] { settings_.set(SettingsKeys::theme, value); });
        row->addWidget(choice);
    }
    row->addStretch();
    content->addLayout(row);
    refreshTheme();
    return box;
}

// The group is exclusive, so checking one button unchecks the other. Going from dark to light, the
// attempt to uncheck "theme:dark" is ignored, and checking "theme:light" then releases it.
void ApplicationPage::refreshTheme() {
    const QString current = SettingsKeys::themeName(settings_);
    for (QAbstractButton* choice : theme_->buttons()) {
        choice->setChecked(choice->objectName() == QStringLiteral("theme:") + current);
    }
}
