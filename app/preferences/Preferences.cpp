/*
 * Assembles the settings sheet: a tab bar, a stack with one page per tab, a shared note line and a
 * button that closes it. One SoundCheck belongs to the dialog and is shared with the devices page;
 * it also holds the note text, so messages from pages, reloads and the check go through it to a
 * single label. Changing the tab or hiding the dialog stops a running preview. The devices are
 * read when the sheet is first shown and again on request.
 */
#include "app/preferences/Preferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include "app/ChromeButton.h"
#include "app/TabButton.h"
#include "app/WidgetParts.h"
#include "app/preferences/ApplicationPage.h"
#include "app/preferences/CallsPage.h"
#include "app/preferences/DevicesPage.h"
#include "app/preferences/StoragePage.h"
#include "core/Dededada.h"
#include "platform/base/Error.h"

using namespace WidgetParts;

namespace {

// Each string is both the caption of a tab and the key that selectTab looks up.
const QString devicesTab = QStringLiteral("Устройства");
const QString callsTab = QStringLiteral("Звонки");
const QString storageTab = QStringLiteral("Хранение");
const QString applicationTab = QStringLiteral("Приложение");

}  // namespace

// The order here must match the order in which build adds pages to the stack, since selectTab uses
// one index for both.
const QStringList& Preferences::tabs() {
    static const QStringList names{devicesTab, callsTab, storageTab, applicationTab};
    return names;
}

QString Preferences::versionLine(const QString& version) {
    return ApplicationPage::versionLine(version);
}

Preferences::Preferences(Dededada& model, Settings& settings, Services services,
                         std::function<void()> checkUpdate, QWidget* parent,
                         SoundCheck::Clock clock)
    : QDialog(parent),
      model_(model),
      check_(new SoundCheck(model, services.platform, std::move(clock), this)),
      tab_(devicesTab) {
    setObjectName(QStringLiteral("preferences"));
    setWindowTitle(QStringLiteral("Настройки записи"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(590, 460);
    // Set before build, which derives the title's font from the dialog's.
    setFont(sized(font(), 12));
    build(settings, std::move(services), std::move(checkUpdate));
    connect(check_, &SoundCheck::noteChanged, this, [this] {
        note_->setText(check_->note());
        note_->setVisible(!check_->note().isEmpty());
    });
    note_->setVisible(false);
    // Comes after build because it uses the tab buttons and the page stack.
    selectTab(devicesTab);
}

Preferences::~Preferences() = default;

void Preferences::build(Settings& settings, Services services, std::function<void()> checkUpdate) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Настройки записи"));
    title->setFont(sized(font(), 15, QFont::DemiBold));
    layout->addWidget(title);
    layout->addWidget(buildTabBar());

    const auto note = [this](const QString& text) { setNote(text); };
    devices_ = new DevicesPage(model_, services.platform, services.screens, *check_);
    connect(devices_, &DevicesPage::reloadRequested, this,
            [this] { [[maybe_unused]] auto running = reload(); });
    auto* application =
        new ApplicationPage(model_, settings, services.platform, std::move(checkUpdate));
    connect(application, &ApplicationPage::closeRequested, this, &QDialog::accept);
    pages_ = new QStackedWidget;
    pages_->addWidget(scrolled(devices_));
    pages_->addWidget(
        scrolled(new CallsPage(model_, settings, services.platform, services.signalSources, note)));
    pages_->addWidget(new StoragePage(model_, services.platform));
    pages_->addWidget(application);
    layout->addWidget(pages_, 1);

    note_ = secondaryLabel(QString(), "note");
    layout->addWidget(note_);
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* done = button(QStringLiteral("Готово"), "done");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    layout->addLayout(footer);
}

QWidget* Preferences::buildTabBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    for (const QString& name : tabs()) {
        auto* tab = new TabButton(name);
        tab->setObjectName(QStringLiteral("tab:") + name);
        connect(tab, &QAbstractButton::clicked, this, [this, name] { selectTab(name); });
        tabButtons_ << tab;
        row->addWidget(tab);
    }
    row->addStretch();
    return bar;
}

// An unknown name changes nothing. Otherwise the position in tabs() picks both the button and the
// page: "Звонки" is index 1, the calls page.
void Preferences::selectTab(const QString& name) {
    const qsizetype index = tabs().indexOf(name);
    if (index < 0) {
        return;
    }
    tab_ = name;
    tabButtons_[index]->setChecked(true);
    pages_->setCurrentIndex(int(index));
    model_.cancelPreviewPicker();
    check_->setPreview(false);
    // Clearing the note comes last, so text left by the steps before it goes too.
    setNote(QString());
}

DisplayLabel* Preferences::overlay() const {
    return devices_->overlay();
}

// The dialog may be destroyed while the coroutine waits for the screens, so after co_await it is
// reached only through the QPointer. A failure becomes a note, or is dropped if the dialog has
// gone.
QCoro::Task<void> Preferences::reload() {
    QPointer<Preferences> self(this);
    model_.devices();
    try {
        co_await model_.screens();
    } catch (const std::exception& error) {
        if (self) {
            self->setNote(describe(error));
        }
    }
}

void Preferences::identify() {
    devices_->identify();
}

// Goes through SoundCheck, whose noteChanged updates the label and hides it when the text is
// empty. A newer message replaces the older one, whichever side sent it.
void Preferences::setNote(const QString& text) {
    check_->setNote(text);
}

void Preferences::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent comes each time the dialog is shown; the flag limits the automatic reload to the
    // first.
    if (!reloaded_) {
        reloaded_ = true;
        [[maybe_unused]] auto running = reload();
    }
}

// accept and reject both hide the dialog, so the cleanup sits here and not in the button's
// handler.
void Preferences::hideEvent(QHideEvent* event) {
    // Closing the sheet ends the check with its display choice and removes a shown label.
    check_->end();
    devices_->closeOverlay();
    QDialog::hideEvent(event);
}
