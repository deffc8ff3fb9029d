/*
 * Builds the recording settings dialog: a tab bar, a stack of pages, one shared note line and a
 * closing button. A user's choice goes straight into the model or the settings store, and their
 * change signals lead to the refresh methods, which redraw the controls without writing the values
 * back. The sound check supplies the meter levels and also holds the note text, so the dialog
 * reports its own messages through it. Widgets have to exist before the signals are connected,
 * because connecting ends with a first refresh of them. Device loading and the browser check run
 * as coroutines that hold the dialog weakly.
 */
#include "app/Preferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>

#include "app/Card.h"
#include "app/ChromeButton.h"
#include "app/DisplayLabel.h"
#include "app/Format.h"
#include "app/Palette.h"
#include "app/TabButton.h"
#include "core/Dededada.h"
#include "core/MacPrivacy.h"
#include "core/Phase.h"
#include "detect/ChromeCheck.h"
#include "platform/Error.h"
#include "platform/Screens.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"

namespace {

// These texts are identifiers as well as captions: selectTab looks a tab up by its text, and the
// tab button's object name is built from it. Changing the wording therefore changes the object
// name too.
const QString devicesTab = QStringLiteral("Устройства");
const QString callsTab = QStringLiteral("Звонки");
const QString storageTab = QStringLiteral("Хранение");
const QString applicationTab = QStringLiteral("Приложение");
// Item data of the microphone row that means no recording from a microphone. refreshMicrophones
// stores it and chooseMicrophone compares against it, so both have to use this same constant.
const QString off = QStringLiteral("off");

// Works on its own copy, so the caller's font stays as it was. A call without a weight also sets
// the weight back to normal, even if the font passed in was bold.
QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The dim colour comes from a palette role, not from a fixed colour, so the label follows the
// window's palette when the appearance changes. Palette::windowPalette fills that role with its
// secondary text colour.
QLabel* secondaryLabel(const QString& text = QString(), const char* name = nullptr) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    if (name) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

ChromeButton* button(const QString& text, const char* name) {
    auto* made = new ChromeButton(text);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

// A titled box: the title in semibold above the content, on a panel-coloured rounded plate.
std::pair<Card*, QVBoxLayout*> card(const QString& title, const char* name) {
    auto* box = new Card(9, true);
    box->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(9);
    auto* heading = new QLabel(title);
    heading->setFont(sized(heading->font(), 12, QFont::DemiBold));
    layout->addWidget(heading);
    return {box, layout};
}

// A choice list that fits the card's width, however long its entries' names are.
QComboBox* narrowList() {
    auto* list = new QComboBox;
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(12);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return list;
}

// A tab's content in a vertical scroll area that shows the window's background.
QWidget* scrolled(QWidget* content) {
    // The content needs its layout before it comes here, since the margins below are set through
    // it; the page builders install one with stacked(). Background filling is switched off after
    // setWidget, because setWidget itself switches it on for the content.
    auto* area = new QScrollArea;
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Room for the scroll bar beside the cards.
    content->layout()->setContentsMargins(0, 0, 10, 0);
    return area;
}

// One segment of a segmented choice: the chosen one filled with the brand colour.
QString segmentStyle() {
    // The brand colour is written into the text in both places marked %1, while the palette(...)
    // entries are looked up in the button's own palette. An unchecked segment therefore follows
    // the appearance, and a checked one looks the same in both.
    return QStringLiteral(
               "QPushButton { border: 1px solid palette(mid); border-radius: 6px; padding: 4px "
               "12px; background: palette(button); color: palette(button-text); }"
               "QPushButton:checked { background: %1; border-color: %1; color: white; }")
        .arg(Palette::purple().name());
}

QVBoxLayout* stacked(QWidget* parent) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

}  // namespace

// The order is binding: a name's position here is also the index of its button in tabButtons_ and
// of its page in pages_. A new tab needs its place in this list and a page added at the same place
// in build().
const QStringList& Preferences::tabs() {
    static const QStringList names{devicesTab, callsTab, storageTab, applicationTab};
    return names;
}

QString Preferences::versionLine(const QString& version) {
    return QStringLiteral("Vornic Dededada · ") + version + QStringLiteral(" · Тестовая версия");
}

// The sound check takes the platform from the member services_, since the parameter has already
// been moved from; services_ must stay declared before check_ for that. The three calls at the end
// depend on their order too: connectModel refreshes widgets that build creates, and selectTab
// needs the tab buttons, the pages and the note connection.
Preferences::Preferences(Dededada& model, Settings& settings, Services services,
                         std::function<void()> checkUpdate, QWidget* parent,
                         SoundCheck::Clock clock)
    : QDialog(parent),
      model_(model),
      settings_(settings),
      services_(std::move(services)),
      checkUpdate_(std::move(checkUpdate)),
      check_(new SoundCheck(model, services_.platform, std::move(clock), this)),
      tab_(devicesTab) {
    setObjectName(QStringLiteral("preferences"));
    setWindowTitle(QStringLiteral("Настройки записи"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(590, 460);
    setFont(sized(font(), 12));
    build();
    connectModel();
    selectTab(devicesTab);
}

// While the base class is being destroyed, the hideEvent override of this class can no longer be
// reached. A display label that is still on screen is therefore closed here.
Preferences::~Preferences() {
    if (overlay_) {
        overlay_->close();
    }
}

void Preferences::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Настройки записи"));
    title->setFont(sized(font(), 15, QFont::DemiBold));
    layout->addWidget(title);
    layout->addWidget(buildTabBar());
    pages_ = new QStackedWidget;
    // Pages go in by the order of tabs(), as selectTab switches by index: storage, for example, is
    // third in both and has index 2. The first two pages scroll, because their cards can grow
    // taller than the fixed window; the last two are placed directly.
    pages_->addWidget(scrolled(buildDevices()));
    pages_->addWidget(scrolled(buildCalls()));
    pages_->addWidget(buildStorage());
    pages_->addWidget(buildApplication());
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
        // The name is captured by value, because the button can be clicked long after the loop has
        // ended.
        connect(tab, &QAbstractButton::clicked, this, [this, name] { selectTab(name); });
        tabButtons_ << tab;
        row->addWidget(tab);
    }
    row->addStretch();
    return bar;
}

// Besides switching the page, this ends whatever the previous tab had running: an open preview
// picker, the sound preview and the note. That also happens when the current tab is clicked again.
// An unknown name returns before any of it, leaving the dialog as it was.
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
    setNote(QString());
}

QWidget* Preferences::buildDevices() {
    auto* page = new QWidget;
    QVBoxLayout* layout = stacked(page);
    layout->addWidget(buildRecordChoice());
    layout->addWidget(buildSoundCheck());
    layout->addStretch();
    return page;
}

QWidget* Preferences::buildRecordChoice() {
    auto [box, layout] = card(QStringLiteral("Что записывать"), "whatToRecord");
    // Kept so that refreshEnabled can lock the whole card at once. Qt disables the children along
    // with it and, on unlocking, leaves a child disabled that was disabled by itself, such as the
    // identify button without a selected display.
    recordChoice_ = box;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    monitor_ = narrowList();
    monitor_->setObjectName(QStringLiteral("monitor"));
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // rebuilding the list never looks like a new choice. The display's ID travels as item data,
    // which keeps the row number free of meaning.
    connect(monitor_, &QComboBox::activated, this,
            [this](int index) { model_.setSelected(monitor_->itemData(index).toUInt()); });
    identifyButton_ = button(QStringLiteral("Показать"), "identify");
    connect(identifyButton_, &QAbstractButton::clicked, this, &Preferences::identify);
    microphone_ = narrowList();
    microphone_->setObjectName(QStringLiteral("microphone"));
    connect(microphone_, &QComboBox::activated, this, &Preferences::chooseMicrophone);
    systemAudio_ = narrowList();
    systemAudio_->setObjectName(QStringLiteral("systemAudio"));
    connect(systemAudio_, &QComboBox::activated, this,
            [this](int index) { model_.setSystemAudio(systemAudio_->itemData(index).toBool()); });
    grid->addWidget(new QLabel(QStringLiteral("Монитор")), 0, 0);
    grid->addWidget(monitor_, 0, 1);
    grid->addWidget(identifyButton_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Микрофон")), 1, 0);
    grid->addWidget(microphone_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Звук компьютера")), 2, 0);
    grid->addWidget(systemAudio_, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    alwaysChoose_ = new QCheckBox(QStringLiteral("Выбирать экран в системном окне перед записью"));
    alwaysChoose_->setObjectName(QStringLiteral("alwaysChooseDisplay"));
    connect(alwaysChoose_, &QCheckBox::toggled, &model_, &Dededada::setAlwaysChooseDisplay);
    layout->addWidget(alwaysChoose_);
    auto* reloadButton = button(QStringLiteral("Обновить список устройств"), "reloadDevices");
    connect(reloadButton, &QAbstractButton::clicked, this,
            [this] { [[maybe_unused]] auto running = reload(); });
    layout->addWidget(reloadButton, 0, Qt::AlignLeft);
    return box;
}

QWidget* Preferences::buildSoundCheck() {
    auto [box, layout] = card(QStringLiteral("Уровни звука"), "soundLevels");
    // The button stands beside the two meters, so that the whole tab fits the window.
    auto* meters = new QVBoxLayout;
    meters->setSpacing(9);
    // Builds one meter line and hands its bar and state label back through the two pointer
    // references, which is how the members get set. The object names come from the prefix: "mic"
    // gives "micBar" and "micState".
    const auto row = [meters](const QString& label, QProgressBar*& bar, QLabel*& state,
                              const char* name) {
        auto* line = new QHBoxLayout;
        auto* caption = new QLabel(label);
        caption->setFixedWidth(90);
        bar = new QProgressBar;
        bar->setObjectName(QString::fromLatin1(name) + QStringLiteral("Bar"));
        // A thousand steps for a level from 0 to 1; refreshSoundCheck multiplies by the same
        // number, so the two have to change together.
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        QPalette green = bar->palette();
        green.setColor(QPalette::Highlight, QColor(52, 199, 89));
        bar->setPalette(green);
        state = new QLabel;
        state->setObjectName(QString::fromLatin1(name) + QStringLiteral("State"));
        state->setMinimumWidth(96);
        line->addWidget(caption);
        line->addWidget(bar, 1);
        line->addWidget(state);
        meters->addLayout(line);
    };
    row(QStringLiteral("Микрофон"), micBar_, micState_, "mic");
    row(QStringLiteral("Компьютер"), sysBar_, sysState_, "sys");
    // Created without a caption: refreshSoundCheck sets it, as the wording depends on whether the
    // check is running.
    checkButton_ = button(QString(), "soundCheck");
    connect(checkButton_, &QAbstractButton::clicked, check_, &SoundCheck::toggle);
    auto* levels = new QHBoxLayout;
    levels->setSpacing(14);
    levels->addLayout(meters, 1);
    levels->addWidget(checkButton_, 0, Qt::AlignVCenter);
    layout->addLayout(levels);
    return box;
}

QWidget* Preferences::buildStorage() {
    auto* page = new QWidget;
    QVBoxLayout* layout = stacked(page);
    auto [box, content] = card(QStringLiteral("Папка записей"), "recordingsFolder");
    // The path and the free space are read once, while the page is being built. The button below
    // asks the model for the folder again at the moment of the click.
    auto* path = new QLabel(model_.folder());
    path->setObjectName(QStringLiteral("folderPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    content->addWidget(path);
    content->addWidget(secondaryLabel(
        QStringLiteral("Свободно на диске: ") + freeSpace(model_.folder()), "freeSpace"));
    auto* open = button(QStringLiteral("Открыть папку"), "openFolder");
    connect(open, &QAbstractButton::clicked, this, [this] {
        openFolder(model_.folder(), services_.platform.workspace, services_.platform.alerts);
    });
    content->addWidget(open, 0, Qt::AlignLeft);
    layout->addWidget(box);
    layout->addStretch();
    return page;
}

// Ties a check box to a boolean setting in both directions. The box gets its state before the
// signal is connected, so showing a fallback value does not write it into the settings. The key
// and fallback are also kept in switches_, from which refreshSwitches later reads the setting
// again. The caller must put the returned box into a layout, which gives it a parent.
QCheckBox* Preferences::boundSwitch(const QString& text, const QString& key, bool fallback,
                                    const char* name) {
    auto* box = new QCheckBox(text);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(SettingsKeys::boundBoolean(settings_, key, fallback));
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) { settings_.set(key, on); });
    switches_.append({box, {key, fallback}});
    return box;
}

QWidget* Preferences::buildCalls() {
    auto* page = new QWidget;
    QVBoxLayout* layout = stacked(page);
    auto [box, content] = card(QStringLiteral("Распознавание встреч"), "meetingDetection");
    content->addWidget(boundSwitch(QStringLiteral("Предлагать запись, когда начинается звонок"),
                                   SettingsKeys::meetingPrompts, true, "prompts"));
    content->addWidget(boundSwitch(QStringLiteral("Автоматически начинать запись встречи"),
                                   SettingsKeys::meetingAutoStart, false, "autoStart"));
    content->addWidget(boundSwitch(QStringLiteral("Автоматически завершать запись после выхода"),
                                   SettingsKeys::meetingAutoStop, false, "autoStop"));
    content->addWidget(secondaryLabel(QStringLiteral(
        "При выключенном автозавершении Dededada предложит остановить запись. Во время записи "
        "проверяется, осталась ли вкладка встречи открытой.")));
    // Kept as a member because refreshSwitches also enables or disables it, depending on the three
    // meeting switches above.
    scanTabs_ = boundSwitch(QStringLiteral("Искать встречи и в фоновых вкладках"),
                            SettingsKeys::meetingTabs, false, "scanBrowserTabs");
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
    connect(accessibility, &QAbstractButton::clicked, this, &Preferences::pressAccessibility);
    auto* chrome = button(QStringLiteral("Проверить доступ к Google Chrome"), "checkChrome");
    connect(chrome, &QAbstractButton::clicked, this, &Preferences::startChromeCheck);
    auto* automation = button(QStringLiteral("Автоматизация браузера ↗"), "automation");
    connect(automation, &QAbstractButton::clicked, this,
            [this] { services_.platform.workspace->openSystemSettings(SettingsPane::automation); });
    automation->setVisible(
        services_.platform.workspace->hasSystemSettings(SettingsPane::automation));
    for (QWidget* each : {static_cast<QWidget*>(accessibility), static_cast<QWidget*>(chrome),
                          static_cast<QWidget*>(automation)}) {
        content->addWidget(each, 0, Qt::AlignLeft);
    }
    layout->addWidget(box);
    layout->addStretch();
    return page;
}

QWidget* Preferences::buildApplication() {
    auto* page = new QWidget;
    QVBoxLayout* layout = stacked(page);
    layout->addWidget(buildAppearance());
    auto [box, content] = card(QStringLiteral("Приложение"), "application");
    auto* version = new QLabel(versionLine(QStringLiteral(VORNIC_SHORT_VERSION)));
    version->setObjectName(QStringLiteral("version"));
    content->addWidget(version);
    content->addWidget(
        boundSwitch(QStringLiteral("Скачивать обновления и устанавливать при выходе"),
                    SettingsKeys::autoUpdate, true, "autoUpdate"));
    content->addWidget(boundSwitch(QStringLiteral("Запускать при входе в систему"),
                                   SettingsKeys::startAtLogin, true, "startAtLogin"));
    // Qt runs slots in the order in which they were connected, and boundSwitch has already
    // connected the one that stores the value. The connection that refreshes the indicator must
    // therefore stay after this call.
    QCheckBox* timer = boundSwitch(QStringLiteral("Показывать секундомер поверх окон"),
                                   SettingsKeys::showRecordingTimer, true, "showTimer");
    // After the setting is written: the timer panel follows it at once.
    connect(timer, &QCheckBox::toggled, &model_, &Dededada::refreshIndicator);
    content->addWidget(timer);
    auto* buttons = new QHBoxLayout;
    auto* update = button(QStringLiteral("Проверить обновления"), "checkUpdate");
    connect(update, &QAbstractButton::clicked, this, [this] {
        // The dialog closes first, so its sound check has ended and its label is gone before the
        // update check begins. The callback may be empty, and calling an empty std::function would
        // throw.
        accept();
        if (checkUpdate_) {
            checkUpdate_();
        }
    });
    auto* download = button(QStringLiteral("Страница скачивания ↗"), "downloadPage");
    connect(download, &QAbstractButton::clicked, this, &Preferences::openDownloadPage);
    buttons->addWidget(update);
    buttons->addWidget(download);
    buttons->addStretch();
    content->addLayout(buttons);
    layout->addWidget(box);
    layout->addStretch();
    return page;
}

QWidget* Preferences::buildAppearance() {
    auto [box, content] = card(QStringLiteral("Оформление"), "appearance");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Тема")));
    // The group is exclusive by default, so checking one segment unchecks the one before it.
    theme_ = new QButtonGroup(box);
    const QList<std::pair<QString, QString>> choices{{QStringLiteral("Тёмная"), "dark"},
                                                     {QStringLiteral("Светлая"), "light"},
                                                     {QStringLiteral("Как в macOS"), "system"}};
    const QString current = SettingsKeys::themeName(settings_);
    for (const auto& [label, value] : choices) {
        auto* choice = new QPushButton(label);
        choice->setObjectName(QStringLiteral("theme:") + value);
        choice->setStyleSheet(segmentStyle());
        choice->setCheckable(true);
        choice->setChecked(value == current);
        theme_->addButton(choice);
        // Connected to clicked, not toggled: refreshSwitches checks these buttons from code, and
        // that must not write the theme again.
        connect(choice, &QAbstractButton::clicked, this,
                [this, value] { settings_.set(SettingsKeys::theme, value); });
        row->addWidget(choice);
    }
    row->addStretch();
    content->addLayout(row);
    return box;
}

// Connects the model, settings and sound check to the refresh methods, then runs each refresh
// once, because signals report later changes and not the present state. The loops over several
// signals work while those signals share one signature, since the list has a single element type;
// a signal with other parameters needs its own connect call.
void Preferences::connectModel() {
    for (auto changed : {&Dededada::displaysChanged, &Dededada::selectedChanged}) {
        connect(&model_, changed, this, &Preferences::refreshMonitors);
    }
    for (auto changed : {&Dededada::microphonesChanged, &Dededada::microphoneIDChanged,
                         &Dededada::microphoneChanged}) {
        connect(&model_, changed, this, &Preferences::refreshMicrophones);
    }
    connect(&model_, &Dededada::systemAudioChanged, this, &Preferences::refreshSystemAudio);
    connect(&model_, &Dededada::alwaysChooseDisplayChanged, this, [this] {
        // Without the blocker, showing the model's new value would emit toggled and call the
        // model's setter again from inside its own change signal.
        const QSignalBlocker quiet(alwaysChoose_);
        alwaysChoose_->setChecked(model_.alwaysChooseDisplay());
    });
    connect(&model_, &Dededada::phaseChanged, this, &Preferences::refreshEnabled);
    for (auto changed : {&Dededada::browserAccessNoteChanged, &Dededada::meetingStatusChanged}) {
        connect(&model_, changed, this, &Preferences::refreshCalls);
    }
    // The platform may come without audio devices; the lists are then filled without following
    // later changes. The system audio list is rebuilt along with the microphones, because its
    // first row shows the output device's name.
    if (AudioDevices* audio = services_.platform.audioDevices.get()) {
        // Microphones plugged in or removed while the sheet is open join or leave the list.
        connect(audio, &AudioDevices::changed, this, [this] {
            model_.devices();
            refreshSystemAudio();
        });
    }
    // Also fires for changes made outside this dialog, which is how an open dialog keeps its
    // switches and theme current.
    connect(&settings_, &Settings::changed, this, &Preferences::refreshSwitches);
    for (auto changed :
         {&SoundCheck::previewChanged, &SoundCheck::micLevelChanged, &SoundCheck::sysLevelChanged,
          &SoundCheck::micStateChanged, &SoundCheck::sysStateChanged}) {
        connect(check_, changed, this, &Preferences::refreshSoundCheck);
    }
    connect(check_, &SoundCheck::previewChanged, this, &Preferences::refreshEnabled);
    connect(check_, &SoundCheck::noteChanged, this, [this] {
        note_->setText(check_->note());
        note_->setVisible(!check_->note().isEmpty());
    });
    refreshMonitors();
    refreshMicrophones();
    refreshSystemAudio();
    alwaysChoose_->setChecked(model_.alwaysChooseDisplay());
    refreshEnabled();
    refreshCalls();
    refreshSoundCheck();
    refreshSwitches();
    // The note connection reacts to changes, so the label, still empty at this point, has to be
    // hidden by hand. A hidden widget takes up no room in the layout.
    note_->setVisible(false);
}

void Preferences::refreshMonitors() {
    const QSignalBlocker quiet(monitor_);
    monitor_->clear();
    Screens& screens = *services_.screens;
    if (model_.displays().isEmpty()) {
        // Without the display list the main display's name stands in for a blank.
        monitor_->addItem(monitorName(screens.mainDisplayID(), screens), model_.selected());
    }
    for (const ShareableDisplay& display : model_.displays()) {
        monitor_->addItem(monitorName(display.displayID, screens), display.displayID);
    }
    monitor_->setCurrentIndex(std::max(0, monitor_->findData(model_.selected())));
    identifyButton_->setEnabled(model_.selected() != 0);
}

void Preferences::refreshMicrophones() {
    const QSignalBlocker quiet(microphone_);
    microphone_->clear();
    microphone_->addItem(QStringLiteral("Выключен"), off);
    microphone_->addItem(QStringLiteral("По умолчанию в macOS"), QString());
    for (const CaptureDevice& device : model_.microphones()) {
        microphone_->addItem(device.localizedName, device.uniqueID);
    }
    // Recording switched off takes precedence over the stored device ID, so the off row is shown
    // even while the model still remembers a device.
    const QString shown = model_.microphone() ? model_.microphoneID() : off;
    microphone_->setCurrentIndex(std::max(0, microphone_->findData(shown)));
}

void Preferences::chooseMicrophone(int index) {
    // The value is copied out before the model is touched: setMicrophone can lead to
    // microphoneChanged, which rebuilds this list, and the index might then point at another row.
    // Switching off leaves the stored device ID alone.
    const QString value = microphone_->itemData(index).toString();
    model_.setMicrophone(value != off);
    if (value != off) {
        model_.setMicrophoneID(value);
    }
}

void Preferences::refreshSystemAudio() {
    const QSignalBlocker quiet(systemAudio_);
    systemAudio_->clear();
    AudioDevices* audio = services_.platform.audioDevices.get();
    // The rows carry true and false as item data, and their order is fixed: the index set at the
    // end relies on row 0 being on and row 1 being off. Without audio devices a general name
    // replaces that of the output.
    systemAudio_->addItem(audio ? outputDeviceName(*audio) : QStringLiteral("Системный звук macOS"),
                          true);
    systemAudio_->addItem(QStringLiteral("Выключен"), false);
    systemAudio_->setCurrentIndex(model_.systemAudio() ? 0 : 1);
}

void Preferences::refreshEnabled() {
    // What gets recorded can be changed while no sound check runs and the model is idle. The check
    // button lies outside this card and follows its own condition, so a running check can still be
    // ended.
    recordChoice_->setEnabled(!check_->preview() && model_.phase() == Phase::idle);
    checkButton_->setEnabled(check_->canToggle());
}

// An empty text hides its label, so the card shows no blank line for it.
void Preferences::refreshCalls() {
    accessNote_->setText(model_.browserAccessNote());
    accessNote_->setVisible(!model_.browserAccessNote().isEmpty());
    meetingStatus_->setText(model_.meetingStatus());
    meetingStatus_->setVisible(!model_.meetingStatus().isEmpty());
}

void Preferences::refreshSoundCheck() {
    // A level of 0.256 becomes 256 of 1000. QProgressBar ignores a value outside its range, so a
    // level of 1.2 would leave the bar where it stood.
    micBar_->setValue(qRound(check_->micLevel() * 1000));
    sysBar_->setValue(qRound(check_->sysLevel() * 1000));
    micState_->setText(check_->micState());
    sysState_->setText(check_->sysState());
    checkButton_->setText(check_->preview() ? QStringLiteral("Завершить проверку")
                                            : QStringLiteral("Проверить звук"));
}

void Preferences::refreshSwitches() {
    for (const auto& [box, binding] : switches_) {
        // This runs after each settings change, including those made by the switches themselves.
        // Blocking the signals keeps a redrawn box from writing its value back and starting
        // another round.
        const QSignalBlocker quiet(box);
        box->setChecked(SettingsKeys::boundBoolean(settings_, binding.first, binding.second));
    }
    // The background tabs are read only for something that uses the detection.
    scanTabs_->setEnabled(SettingsKeys::meetingPromptsOn(settings_) ||
                          SettingsKeys::meetingAutoStartOn(settings_) ||
                          SettingsKeys::meetingAutoStopOn(settings_));
    const QString current = SettingsKeys::themeName(settings_);
    // The order of the buttons does not matter: an exclusive group refuses to uncheck its checked
    // button, and checking the current theme's button then releases the old one. Buttons are
    // recognised by the object name that buildAppearance gave them.
    for (QAbstractButton* choice : theme_->buttons()) {
        choice->setChecked(choice->objectName() == QStringLiteral("theme:") + current);
    }
}

// Reads the devices at once and then waits for the screens, so a failure with the screens does not
// hold up the microphones. The dialog may be destroyed during the wait; the weak pointer is tested
// before the error goes into the note. Callers drop the returned task, and the coroutine carries
// on without it.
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
    Screens& screens = *services_.screens;
    const QRect frame = screens.frame(model_.selected());
    // A display without a usable frame ends the call here, before the old label is closed.
    // Otherwise the new label replaces the old one, so repeated clicks do not pile labels up.
    if (frame.isEmpty()) {
        return;
    }
    if (overlay_) {
        overlay_->close();
    }
    const QString name = screens.localizedName(model_.selected()).value_or(QString());
    overlay_ = new DisplayLabel(name, frame);
    overlay_->show();
}

// Tries the platform's own switch first and opens the settings pane as well where there is one.
// With the switch turned on, the note asks for a browser restart. With a pane but no working
// switch, the pane opens and no new note is set. With neither, the note tells the user where to
// enable it by hand. The switch may be missing, so each use tests the pointer.
void Preferences::pressAccessibility() {
    AccessibilitySwitch* access = services_.platform.accessibilitySwitch.get();
    if (access && access->enabled()) {
        setNote(QStringLiteral("Универсальный доступ уже разрешён."));
        return;
    }
    const bool switchedOn = access && access->enable();
    const bool pane = services_.platform.workspace->hasSystemSettings(SettingsPane::accessibility);
    if (pane) {
        MacPrivacy::open(services_.platform, SettingsPane::accessibility);
    }
    if (switchedOn) {
        setNote(QStringLiteral(
            "Универсальный доступ включён. Перезапустите браузер, чтобы он его увидел."));
    } else if (!pane) {
        setNote(
            QStringLiteral("Включите поддержку специальных возможностей в настройках "
                           "рабочего стола и перезапустите браузер."));
    }
}

void Preferences::startChromeCheck() {
    // The check reports its text through a callback that may come after the dialog is gone, so the
    // callback holds a weak pointer and drops the text in that case.
    QPointer<Preferences> self(this);
    [[maybe_unused]] auto running =
        checkChrome(services_.signalSources, [self](const QString& text) {
            if (self) {
                self->setNote(text);
            }
        });
}

void Preferences::openDownloadPage() {
    services_.platform.workspace->openUrl(QUrl(QStringLiteral(VORNIC_DOWNLOAD_PAGE)));
}

// The sound check stores the text, and its noteChanged signal brings it back to the label.
// Messages from the check and from the dialog thus share one line, where a newer one replaces the
// older.
void Preferences::setNote(const QString& text) {
    check_->setNote(text);
}

void Preferences::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The lists are loaded at the first showing, not in the constructor, and a later showing of
    // the same dialog does not load them again. The reload button remains the way to repeat it.
    if (!reloaded_) {
        reloaded_ = true;
        [[maybe_unused]] auto running = reload();
    }
}

// Accepting the dialog hides it, so both the closing button and the update button pass through
// here.
void Preferences::hideEvent(QHideEvent* event) {
    // Closing the sheet ends the check with its display choice and removes a shown label.
    check_->end();
    if (overlay_) {
        overlay_->close();
    }
    QDialog::hideEvent(event);
}
