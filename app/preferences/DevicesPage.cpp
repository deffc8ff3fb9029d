/*
 * Shows the recording devices and the sound check, and keeps both in step with the model. A choice
 * in a list goes to the model, whose change signals call the refresh methods, and these rebuild
 * the lists from the model's state. The meters take their values from the shared SoundCheck in the
 * same way. The widgets must be built before connectModel, which connects the signals and then
 * fills every control once. While a preview runs or the phase is not idle, the recording choices
 * are locked.
 */
#include "app/preferences/DevicesPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "app/Card.h"
#include "app/ChromeButton.h"
#include "app/Format.h"
#include "app/SoundCheck.h"
#include "app/WidgetParts.h"
#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/Screens.h"
#include "platform/null/NullObjects.h"

using namespace WidgetParts;

namespace {

// Item data of the list row that turns the microphone off. It is a marker for this page only and
// is never sent to the model as a device ID.
const QString off = QStringLiteral("off");

}  // namespace

DevicesPage::DevicesPage(Dededada& model, Platform platform, std::shared_ptr<Screens> screens,
                         SoundCheck& check, QWidget* parent)
    : QWidget(parent),
      model_(model),
      platform_(withNullObjects(std::move(platform))),
      screens_(std::move(screens)),
      check_(check) {
    QVBoxLayout* layout = stacked(this);
    layout->addWidget(buildRecordChoice());
    layout->addWidget(buildSoundCheck());
    layout->addStretch();
    connectModel();
}

// The label is a separate window created without this page as its parent, so destroying the page
// would not remove it.
DevicesPage::~DevicesPage() {
    closeOverlay();
}

QWidget* DevicesPage::buildRecordChoice() {
    auto [box, layout] = card(QStringLiteral("Что записывать"), "whatToRecord");
    recordChoice_ = box;
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    monitor_ = narrowList();
    monitor_->setObjectName(QStringLiteral("monitor"));
    // activated is emitted for a user's choice only. Rebuilding the list or setting its index from
    // code therefore does not change the model.
    connect(monitor_, &QComboBox::activated, this,
            [this](int index) { model_.setSelected(monitor_->itemData(index).toUInt()); });
    identifyButton_ = button(QStringLiteral("Показать"), "identify");
    connect(identifyButton_, &QAbstractButton::clicked, this, &DevicesPage::identify);
    microphone_ = narrowList();
    microphone_->setObjectName(QStringLiteral("microphone"));
    connect(microphone_, &QComboBox::activated, this, &DevicesPage::chooseMicrophone);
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
    // Unlike activated, toggled also fires when code changes the box, which is why the handler in
    // connectModel blocks signals before it shows the model's value.
    connect(alwaysChoose_, &QCheckBox::toggled, &model_, &Dededada::setAlwaysChooseDisplay);
    layout->addWidget(alwaysChoose_);
    auto* reloadButton = button(QStringLiteral("Обновить список устройств"), "reloadDevices");
    connect(reloadButton, &QAbstractButton::clicked, this, &DevicesPage::reloadRequested);
    layout->addWidget(reloadButton, 0, Qt::AlignLeft);
    return box;
}

QWidget* DevicesPage::buildSoundCheck() {
    auto [box, layout] = card(QStringLiteral("Уровни звука"), "soundLevels");
    // The button stands beside the two meters, so that the whole tab fits the window.
    auto* meters = new QVBoxLayout;
    meters->setSpacing(9);
    // The bar and the label are taken as references to pointers, so each call fills two members of
    // the page. The name "mic" gives the object names "micBar" and "micState".
    const auto row = [meters](const QString& label, QProgressBar*& bar, QLabel*& state,
                              const char* name) {
        auto* line = new QHBoxLayout;
        auto* caption = new QLabel(label);
        caption->setFixedWidth(90);
        bar = new QProgressBar;
        bar->setObjectName(QString::fromLatin1(name) + QStringLiteral("Bar"));
        // Levels are fractions and the bar takes integers, so refreshSoundCheck multiplies by
        // 1000: a level of 0.25 becomes 250.
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        QPalette green = bar->palette();
        green.setColor(QPalette::Highlight, QColor(52, 199, 89));
        bar->setPalette(green);
        state = new QLabel;
        state->setObjectName(QString::fromLatin1(name) + QStringLiteral("State"));
        // The minimum width keeps the bar from changing its length with each short state text.
        state->setMinimumWidth(96);
        line->addWidget(caption);
        line->addWidget(bar, 1);
        line->addWidget(state);
        meters->addLayout(line);
    };
    row(QStringLiteral("Микрофон"), micBar_, micState_, "mic");
    row(QStringLiteral("Компьютер"), sysBar_, sysState_, "sys");
    // Created without a caption; refreshSoundCheck sets it according to whether the preview is
    // running.
    checkButton_ = button(QString(), "soundCheck");
    connect(checkButton_, &QAbstractButton::clicked, &check_, &SoundCheck::toggle);
    auto* levels = new QHBoxLayout;
    levels->setSpacing(14);
    levels->addLayout(meters, 1);
    levels->addWidget(checkButton_, 0, Qt::AlignVCenter);
    layout->addLayout(levels);
    return box;
}

void DevicesPage::connectModel() {
    for (auto changed : {&Dededada::displaysChanged, &Dededada::selectedChanged}) {
        connect(&model_, changed, this, &DevicesPage::refreshMonitors);
    }
    for (auto changed : {&Dededada::microphonesChanged, &Dededada::microphoneIDChanged,
                         &Dededada::microphoneChanged}) {
        connect(&model_, changed, this, &DevicesPage::refreshMicrophones);
    }
    connect(&model_, &Dededada::systemAudioChanged, this, &DevicesPage::refreshSystemAudio);
    connect(&model_, &Dededada::alwaysChooseDisplayChanged, this, [this] {
        const QSignalBlocker quiet(alwaysChoose_);
        alwaysChoose_->setChecked(model_.alwaysChooseDisplay());
    });
    connect(&model_, &Dededada::phaseChanged, this, &DevicesPage::refreshEnabled);
    // Microphones plugged in or removed while the sheet is open join or leave the list.
    connect(platform_.audioDevices.get(), &AudioDevices::changed, this, [this] {
        model_.devices();
        // The first row of this list is named after the output device, which can change while the
        // model's own sound setting stays the same, so the list is rebuilt here as well.
        refreshSystemAudio();
    });
    for (auto changed :
         {&SoundCheck::previewChanged, &SoundCheck::micLevelChanged, &SoundCheck::sysLevelChanged,
          &SoundCheck::micStateChanged, &SoundCheck::sysStateChanged}) {
        connect(&check_, changed, this, &DevicesPage::refreshSoundCheck);
    }
    // A second slot on the same signal: starting or ending the preview also locks or unlocks the
    // recording choices.
    connect(&check_, &SoundCheck::previewChanged, this, &DevicesPage::refreshEnabled);
    refreshMonitors();
    refreshMicrophones();
    refreshSystemAudio();
    alwaysChoose_->setChecked(model_.alwaysChooseDisplay());
    refreshEnabled();
    refreshSoundCheck();
}

void DevicesPage::refreshMonitors() {
    const QSignalBlocker quiet(monitor_);
    monitor_->clear();
    Screens& screens = *screens_;
    if (model_.displays().isEmpty()) {
        // Without the display list the main display's name stands in for a blank.
        monitor_->addItem(monitorName(screens.mainDisplayID(), screens), model_.selected());
    }
    for (const ShareableDisplay& display : model_.displays()) {
        monitor_->addItem(monitorName(display.displayID, screens), display.displayID);
    }
    // findData returns -1 for an ID that is not in the list, and max turns that into row 0. Only
    // the shown row changes then; the model keeps its selection.
    monitor_->setCurrentIndex(std::max(0, monitor_->findData(model_.selected())));
    // A selected ID of 0 counts as no display, so there is nothing to label.
    identifyButton_->setEnabled(model_.selected() != 0);
}

void DevicesPage::refreshMicrophones() {
    const QSignalBlocker quiet(microphone_);
    microphone_->clear();
    microphone_->addItem(QStringLiteral("Выключен"), off);
    microphone_->addItem(QStringLiteral("По умолчанию в macOS"), QString());
    for (const CaptureDevice& device : model_.microphones()) {
        microphone_->addItem(device.localizedName, device.uniqueID);
    }
    // The model keeps an on/off flag and a device ID, while the list shows one value. The flag
    // wins: when it is off, the marker row is shown whatever ID is stored.
    const QString shown = model_.microphone() ? model_.microphoneID() : off;
    microphone_->setCurrentIndex(std::max(0, microphone_->findData(shown)));
}

void DevicesPage::chooseMicrophone(int index) {
    // The value is copied before the model is touched, because the model's signals can run
    // refreshMicrophones, which clears the list and makes the index stale.
    const QString value = microphone_->itemData(index).toString();
    model_.setMicrophone(value != off);
    // Turning the microphone off leaves the model's device ID as it was.
    if (value != off) {
        model_.setMicrophoneID(value);
    }
}

void DevicesPage::refreshSystemAudio() {
    const QSignalBlocker quiet(systemAudio_);
    systemAudio_->clear();
    systemAudio_->addItem(outputDeviceName(*platform_.audioDevices), true);
    systemAudio_->addItem(QStringLiteral("Выключен"), false);
    // The index relies on the order of the two rows above: row 0 is on, row 1 is off.
    systemAudio_->setCurrentIndex(model_.systemAudio() ? 0 : 1);
}

void DevicesPage::refreshEnabled() {
    recordChoice_->setEnabled(!check_.preview() && model_.phase() == Phase::idle);
    checkButton_->setEnabled(check_.canToggle());
}

void DevicesPage::refreshSoundCheck() {
    // QProgressBar ignores a value outside its range, so a level has to lie between 0 and 1 to be
    // shown.
    micBar_->setValue(qRound(check_.micLevel() * 1000));
    sysBar_->setValue(qRound(check_.sysLevel() * 1000));
    micState_->setText(check_.micState());
    sysState_->setText(check_.sysState());
    checkButton_->setText(check_.preview() ? QStringLiteral("Завершить проверку")
                                           : QStringLiteral("Проверить звук"));
}

void DevicesPage::identify() {
    Screens& screens = *screens_;
    const QRect frame = screens.frame(model_.selected());
    // An empty frame means there is no place to put a label. The method returns before
    // closeOverlay, so a label already on screen stays.
    if (frame.isEmpty()) {
        return;
    }
    closeOverlay();
    const QString name = screens.localizedName(model_.selected()).value_or(QString());
    overlay_ = new DisplayLabel(name, frame);
    overlay_->show();
}

void DevicesPage::closeOverlay() {
    // overlay_ is a QPointer and turns null once the label is deleted, so this does nothing for a
    // label that has already gone.
    if (overlay_) {
        overlay_->close();
    }
}
