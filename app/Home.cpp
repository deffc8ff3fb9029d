/*
 * Builds a window once and then keeps it in step with the model. Signals of the model, the
 * settings and the updater lead to refresh(), which rewrites texts, visibility and enabled states,
 * or to refreshDevices(), which fills the device rows. Button presses start coroutines that nobody
 * awaits here, so their results come back only through those signals. placeContent() derives the
 * window's fixed size from the content, and the first show starts the model's restore and the
 * repeated update check. Time and timers both go through `clock_`.
 */
#include "app/Home.h"

#include <QContextMenuEvent>
#include <QCoro/QCoroSignal>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Card.h"
#include "app/ChromeButton.h"
#include "app/Format.h"
#include "app/Mark.h"
#include "app/Palette.h"
#include "app/QuotaBar.h"
#include "app/Spinner.h"
#include "app/Updates.h"
#include "app/WidgetParts.h"
#include "core/Dededada.h"
#include "core/Phase.h"
#include "core/RecordingIndicator.h"
#include "platform/AudioDevices.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/null/NullAlerts.h"
#include "platform/null/NullAudioDevices.h"
#include "platform/null/NullObjects.h"
#include "platform/null/NullWorkspace.h"
#include "service/BrowserLogin.h"
#include "service/ServiceClient.h"

using WidgetParts::secondaryLabel;
using WidgetParts::sized;

namespace {

// Starts an operation of the model or the updater and returns at once: its outcome shows
// through the published state.
template <typename T>
void detach(QCoro::Task<T>&& task) {
    // A QCoro task starts at once and runs on after its Task object is gone, so dropping `running`
    // at the end of this function does not cancel the operation.
    [[maybe_unused]] auto running = std::move(task);
}

Home::Services withNullObjects(Home::Services services) {
    services.workspace = orNull<NullWorkspace>(std::move(services.workspace));
    services.alerts = orNull<NullAlerts>(std::move(services.alerts));
    services.audioDevices = orNull<NullAudioDevices>(std::move(services.audioDevices));
    return services;
}

}  // namespace

// The default clock: UTC time and an ordinary timer start. The two functions form a pair, so
// another Clock can control both the time shown and the moment a timer fires.
Home::Clock Home::Clock::system() {
    return Clock{[] { return QDateTime::currentDateTimeUtc(); },
                 [](QTimer& timer, int milliseconds) { timer.start(milliseconds); }};
}

Home::Home(Dededada& model, Settings& settings, Services services, Updates* updates, Clock clock,
           QWidget* parent)
    : QWidget(parent),
      model_(model),
      settings_(settings),
      services_(withNullObjects(std::move(services))),
      updates_(updates),
      clock_(std::move(clock)),
      redraw_(new QTimer(this)) {
    setFont(sized(font(), 12));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Has to come before everything below: applyInk() does nothing until the labels exist, and
    // refresh() and refreshDevices() use the widgets without testing them.
    build();
    applyInk();

    // The loop variable has one type for the whole braced list, so a signal with a different
    // signature cannot join it and needs its own connect().
    for (auto changed :
         {&Dededada::ownerChanged, &Dededada::accountChanged, &Dededada::phaseChanged,
          &Dededada::messageChanged, &Dededada::quotaChanged, &Dededada::startedChanged,
          &Dededada::uploadingChanged, &Dededada::pendingChanged,
          &Dededada::browserAccessNoteChanged, &Dededada::requiredUpdateChanged}) {
        connect(&model_, changed, this, &Home::refresh);
    }
    // The owner is in this list because refreshDevices() skips its work while signed out: signing
    // in is what fills the rows.
    for (auto changed :
         {&Dededada::ownerChanged, &Dededada::phaseChanged, &Dededada::microphoneChanged,
          &Dededada::microphoneIDChanged, &Dededada::microphonesChanged,
          &Dededada::systemAudioChanged, &Dededada::selectedChanged}) {
        connect(&model_, changed, this, &Home::refreshDevices);
    }
    // The default output's name follows the sound server.
    connect(services_.audioDevices.get(), &AudioDevices::changed, this, &Home::refreshDevices);
    // This key decides whether the browser access note may show; other settings do not affect what
    // refresh() draws.
    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::meetingPrompts) {
            refresh();
        }
    });
    if (updates_) {
        connect(updates_, &Updates::changed, this, &Home::refresh);
    }
    // The running time is redrawn once a second, whatever else happens.
    redraw_->setSingleShot(true);
    connect(redraw_, &QTimer::timeout, this, &Home::redrawClock);
    clock_.arm(*redraw_, 1000);

    // The signals report only later changes, so the first state has to be read by hand.
    refresh();
    refreshDevices();
}

Home::~Home() = default;

// The usual size, whose height placeContent() treats as a minimum. Signed in with update rows it
// is 550 × 511 (445 + 66); signed out without them, 440 × 204.
QSize Home::frameSize(bool signedIn, bool updateRows) {
    return {signedIn ? 550 : 440, (signedIn ? 445 : 204) + (updateRows ? 66 : 0)};
}

// Without a start time `now` stands in for it, so the label is made for a length of zero.
QString Home::runningTime(const std::optional<QDateTime>& started, const QDateTime& now) {
    // The same clock as the recording marks outside the window.
    return RecordingIndicator::label(started.value_or(now), now);
}

void Home::build() {
    // Everything keeps its natural height from the top down; the window grows below its usual
    // height when the texts need more (a long message under the retry button), never squeezes.
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    // `content_` sits in no layout of the window. Its layout requests are caught in eventFilter(),
    // and placeContent() gives it its geometry.
    content_->installEventFilter(this);
    auto* root = new QVBoxLayout(content_);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(16);
    root->setSizeConstraint(QLayout::SetNoConstraint);

    buildHeader(root);
    buildAccountCard(root);
    buildRecordingBlock(root);
    buildStatusRows(root);
    // Everything stays at the top.
    root->addStretch(1);
}

// The mark, the title with its badge, and the three buttons on the right.
void Home::buildHeader(QVBoxLayout* root) {
    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new Mark(), 0, Qt::AlignVCenter);
    auto* title = new QLabel(QStringLiteral("Vornic Dozadu"));
    title->setFont(sized(font(), 20, QFont::DemiBold));
    header->addWidget(title, 0, Qt::AlignVCenter);
    auto* badgeCard = new Card(5, false);
    auto* badgeLayout = new QHBoxLayout(badgeCard);
    badgeLayout->setContentsMargins(6, 6, 6, 6);
    badge_ = new QLabel(QStringLiteral("BETA"));
    badge_->setFont(sized(font(), 9, QFont::Medium));
    badgeLayout->addWidget(badge_);
    badgeCard->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(badgeCard, 0, Qt::AlignVCenter);
    header->addStretch(1);

    searchButton_ = new ChromeButton(QStringLiteral("Поиск по записям ↗"));
    searchButton_->setObjectName(QStringLiteral("search"));
    // The address is put together at the click, so it follows the base that the model's client has
    // at that moment.
    connect(searchButton_, &QPushButton::clicked, this, [this] {
        services_.workspace->openUrl(QUrl(model_.api().base() + QStringLiteral("/#search")));
    });
    folderButton_ = new ChromeButton(QString());
    folderButton_->setObjectName(QStringLiteral("folder"));
    folderButton_->setSymbol(Symbol::FolderFill);
    folderButton_->setToolTip(QStringLiteral("Папка записей"));
    connect(folderButton_, &QPushButton::clicked, this,
            [this] { openFolder(model_.folder(), services_.workspace, services_.alerts); });
    preferencesButton_ = new ChromeButton(QString());
    preferencesButton_->setObjectName(QStringLiteral("preferences"));
    preferencesButton_->setSymbol(Symbol::Gearshape);
    preferencesButton_->setToolTip(QStringLiteral("Настройки записи"));
    // Nothing shows yet: the preferences sheet comes with its own change and listens here.
    connect(preferencesButton_, &QPushButton::clicked, this, &Home::preferencesRequested);
    for (ChromeButton* button : {searchButton_, folderButton_, preferencesButton_}) {
        header->addWidget(button, 0, Qt::AlignVCenter);
    }
    // The header's widgets were made without a parent; they get `content_` as theirs here, when
    // their layout joins one that is installed on a widget.
    root->addLayout(header);
}

// Signed out: the invitation and the sign-in button; signed in: the account, its allowance and
// the buttons that refresh it and sign out.
void Home::buildAccountCard(QVBoxLayout* root) {
    card_ = new Card(12, true);
    card_->setObjectName(QStringLiteral("account"));
    auto* cardLayout = new QVBoxLayout(card_);
    // Wrapped texts take their height for the width they get, not a guessed minimum.
    cardLayout->setSizeConstraint(QLayout::SetNoConstraint);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(8);

    // Both boxes are built once and stay in the card; refresh() shows one and hides the other by
    // whether the model has an owner.
    signedOutBox_ = new QWidget();
    auto* signedOut = new QVBoxLayout(signedOutBox_);
    signedOut->setSizeConstraint(QLayout::SetNoConstraint);
    signedOut->setContentsMargins(0, 0, 0, 0);
    signedOut->setSpacing(8);
    signInPrompt_ = new QLabel();
    signInPrompt_->setObjectName(QStringLiteral("signInPrompt"));
    signedOut->addWidget(signInPrompt_);
    signInButton_ = new ChromeButton(QString(), true);
    signInButton_->setObjectName(QStringLiteral("signIn"));
    signInButton_->setLabelWeight(QFont::DemiBold);
    // Replaces the fixed width policy set by the ChromeButton constructor, so that the button
    // fills the card.
    signInButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(signInButton_, &QPushButton::clicked, this, &Home::pressSignIn);
    signedOut->addWidget(signInButton_);
    cardLayout->addWidget(signedOutBox_);

    signedInBox_ = new QWidget();
    auto* signedIn = new QVBoxLayout(signedInBox_);
    signedIn->setSizeConstraint(QLayout::SetNoConstraint);
    signedIn->setContentsMargins(0, 0, 0, 0);
    signedIn->setSpacing(8);
    auto* accountRow = new QHBoxLayout();
    accountRow->setSpacing(8);
    accountLabel_ = new QLabel();
    accountLabel_->setObjectName(QStringLiteral("accountName"));
    accountLabel_->setFont(sized(font(), 12, QFont::Medium));
    // With its width hint ignored, a long account name is cut off at the label's edge instead of
    // pushing the two buttons out of the row. The stretch of 1 gives the label the width that the
    // buttons leave.
    accountLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    accountRow->addWidget(accountLabel_, 1);
    refreshButton_ = new ChromeButton(QStringLiteral("Обновить"));
    refreshButton_->setObjectName(QStringLiteral("refreshUsage"));
    connect(refreshButton_, &QPushButton::clicked, this, [this] { detach(model_.refreshUsage()); });
    accountRow->addWidget(refreshButton_);
    logoutButton_ = new ChromeButton(QStringLiteral("Выйти"));
    logoutButton_->setObjectName(QStringLiteral("logout"));
    connect(logoutButton_, &QPushButton::clicked, this, [this] { detach(model_.logout()); });
    accountRow->addWidget(logoutButton_);
    signedIn->addLayout(accountRow);
    quotaLabel_ = new QLabel();
    quotaLabel_->setObjectName(QStringLiteral("quota"));
    quotaLabel_->setWordWrap(true);
    signedIn->addWidget(quotaLabel_);
    quotaBar_ = new QuotaBar();
    quotaBar_->setObjectName(QStringLiteral("quotaBar"));
    signedIn->addWidget(quotaBar_);
    noQuotaLabel_ = secondaryLabel(QStringLiteral("Данные о лимите недоступны"));
    noQuotaLabel_->setObjectName(QStringLiteral("noQuota"));
    signedIn->addWidget(noQuotaLabel_);
    cardLayout->addWidget(signedInBox_);
    root->addWidget(card_);
}

// The devices that will be recorded, the free space, the record button with its timer, the
// browser access note and the upload's progress and retry.
void Home::buildRecordingBlock(QVBoxLayout* root) {
    heading_ = new QLabel(QStringLiteral("Запись встречи"));
    heading_->setFont(sized(font(), 19, QFont::DemiBold));
    root->addWidget(heading_);

    devicesBox_ = new QWidget();
    auto* grid = new QGridLayout(devicesBox_);
    grid->setSizeConstraint(QLayout::SetNoConstraint);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(7);
    // Adds one caption and value pair to the grid and returns the value label for refreshDevices()
    // to fill. The font has to be set before the maximum height, which is measured with that font.
    const auto info = [&](int row, const QString& label, const QString& name) {
        grid->addWidget(new QLabel(label), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* value = new QLabel();
        value->setObjectName(name);
        value->setFont(sized(font(), 12, QFont::Bold));
        value->setWordWrap(true);
        // At most two lines.
        value->setMaximumHeight(2 * value->fontMetrics().lineSpacing());
        grid->addWidget(value, row, 1);
        return value;
    };
    monitorValue_ = info(0, QStringLiteral("Монитор"), QStringLiteral("monitor"));
    microphoneValue_ = info(1, QStringLiteral("Микрофон"), QStringLiteral("microphone"));
    systemAudioValue_ = info(2, QStringLiteral("Звук компьютера"), QStringLiteral("systemAudio"));
    // The values take all the spare width, so they wrap as late as possible.
    grid->setColumnStretch(1, 1);
    root->addWidget(devicesBox_);

    freeSpaceLabel_ = new QLabel();
    freeSpaceLabel_->setObjectName(QStringLiteral("freeSpace"));
    root->addWidget(freeSpaceLabel_);

    recordRow_ = new QWidget();
    auto* recordLayout = new QHBoxLayout(recordRow_);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    recordLayout->setSpacing(20);
    recordButton_ = new ChromeButton(QString(), true);
    recordButton_->setObjectName(QStringLiteral("record"));
    recordButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(recordButton_, &QPushButton::clicked, this, &Home::pressRecord);
    recordLayout->addWidget(recordButton_, 1, Qt::AlignVCenter);
    timeLabel_ = new QLabel();
    timeLabel_->setObjectName(QStringLiteral("runningTime"));
    // In a fixed-width font the digits are equally wide, so the time does not shift the record
    // button as it runs.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(19);
    timeLabel_->setFont(mono);
    recordLayout->addWidget(timeLabel_, 0, Qt::AlignVCenter);
    root->addWidget(recordRow_);

    accessNoteButton_ = new ChromeButton(QString());
    accessNoteButton_->setObjectName(QStringLiteral("browserAccessNote"));
    connect(accessNoteButton_, &QPushButton::clicked, this,
            [this] { services_.workspace->openSystemSettings(SettingsPane::automation); });
    root->addWidget(accessNoteButton_, 0, Qt::AlignLeft);

    uploadingBox_ = new QWidget();
    uploadingBox_->setObjectName(QStringLiteral("uploading"));
    auto* uploading = new QHBoxLayout(uploadingBox_);
    uploading->setContentsMargins(0, 0, 0, 0);
    uploading->setSpacing(8);
    uploading->addWidget(new Spinner());
    uploading->addWidget(new QLabel(QStringLiteral("Отправляем запись…")));
    uploading->addStretch(1);
    root->addWidget(uploadingBox_);
    retryButton_ = new ChromeButton(QString());
    retryButton_->setObjectName(QStringLiteral("retryUpload"));
    // The same button serves any number of waiting uploads; refresh() puts the count in its text.
    connect(retryButton_, &QPushButton::clicked, this, [this] { detach(model_.drain()); });
    root->addWidget(retryButton_, 0, Qt::AlignLeft);
}

// The update offer, the updater's note and the model's message.
void Home::buildStatusRows(QVBoxLayout* root) {
    updateButton_ = new ChromeButton(QString());
    updateButton_->setObjectName(QStringLiteral("update"));
    connect(updateButton_, &QPushButton::clicked, this, [this] {
        // The window also works without an updater, so each use of `updates_` needs a test or a
        // condition that implies one.
        if (updates_) {
            detach(updates_->installAvailable(model_));
        }
    });
    root->addWidget(updateButton_, 0, Qt::AlignLeft);
    updateNote_ = secondaryLabel();
    updateNote_->setObjectName(QStringLiteral("updateNote"));
    root->addWidget(updateNote_);

    // The model's message, selectable so that an error text can be copied.
    messageLabel_ = secondaryLabel();
    messageLabel_->setObjectName(QStringLiteral("message"));
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(messageLabel_);
}

// Sets the window to the usual width and to the larger of the usual and the natural height. Signed
// in without update rows, a natural height of 400 gives 550 × 445 and one of 480 gives 550 × 480.
// setFixedSize() can lead through resizeEvent() back to this method, which `placing_` stops.
void Home::placeContent() {
    if (placing_) {
        return;  // the resize below comes back here
    }
    placing_ = true;
    const QSize frame = frameSize(!model_.owner().isEmpty(), hasUpdateRows());
    QLayout* layout = content_->layout();
    // Wrapped labels need more height in a narrower window, so the height is asked for the width
    // about to be set, not taken from the size hint.
    const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(frame.width())
                                                    : layout->totalSizeHint().height();
    setFixedSize(frame.width(), qMax(frame.height(), natural));
    // Follows setFixedSize() because rect() must already be the new size.
    content_->setGeometry(rect());
    placing_ = false;
}

// Catches changes of the content's natural size that do not pass through refresh(), such as a
// device name that now wraps onto a second line. The event is only observed: it goes on to the
// layout, which still needs it.
bool Home::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        placeContent();
    }
    return QWidget::eventFilter(watched, event);
}

void Home::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

// Must match the conditions under which refresh() shows the update button or the note, since
// frameSize() adds 66 for them.
bool Home::hasUpdateRows() const {
    return updates_ && (updates_->availableVersion() || !updates_->note().isEmpty());
}

// Rewrites the whole window from the current state, whichever signal came, so it can be called at
// any time and repeated without harm. It ends with placeContent(), because the natural height
// depends on the texts and visibilities set before.
void Home::refresh() {
    const Phase phase = model_.phase();
    const bool signedIn = !model_.owner().isEmpty();

    const QList<QWidget*> signedInOnly{searchButton_, folderButton_,   preferencesButton_, heading_,
                                       devicesBox_,   freeSpaceLabel_, recordRow_};
    for (QWidget* widget : signedInOnly) {
        widget->setVisible(signedIn);
    }

    // Account card.
    signedOutBox_->setVisible(!signedIn);
    signedInBox_->setVisible(signedIn);
    const bool signingIn = phase == Phase::login;
    signInPrompt_->setText(signingIn ? QStringLiteral("Подтвердите вход в открывшемся браузере.")
                                     : QStringLiteral("Войдите, чтобы записать встречу."));
    signInButton_->setText(signingIn ? QStringLiteral("Отменить вход")
                                     : QStringLiteral("Войти через браузер"));
    // Stays enabled during a sign-in because it is then the cancel button; pressSignIn() chooses
    // by the same phase.
    signInButton_->setEnabled(phase == Phase::idle || signingIn);
    accountLabel_->setText(model_.account());
    // Signing out has to wait for a recording or an upload to end.
    logoutButton_->setEnabled(phase == Phase::idle && !model_.uploading());
    const auto& quota = model_.quota();
    quotaLabel_->setVisible(signedIn && quota.has_value());
    quotaBar_->setVisible(signedIn && quota.has_value());
    noQuotaLabel_->setVisible(signedIn && !quota.has_value());
    // Without a quota the label and the bar keep their last values, but they are hidden above.
    if (quota) {
        quotaLabel_->setText(quota->plan + QStringLiteral("  ·  Транскрипция: осталось ") +
                             duration(quota->left) + QStringLiteral(" из ") +
                             duration(quota->total));
        // A plan of less than two milliseconds counts as one, so the bar never divides by 0.
        quotaBar_->setProgress(double(quota->left), quota->total >= 2 ? double(quota->total) : 1.0);
    }

    // Recording block.
    freeSpaceLabel_->setText(QStringLiteral("Свободно на диске: ") + freeSpace(model_.folder()));
    const bool recording = phase == Phase::recording;
    // Phases not named here, such as a sign-in, fall through to the start text; the button is then
    // enabled only when idle.
    recordButton_->setText(recording ? QStringLiteral("Остановить и загрузить")
                           : phase == Phase::stopping ? QStringLiteral("Сохраняем…")
                           : phase == Phase::starting ? QStringLiteral("Подготовка…")
                                                      : QStringLiteral("Начать запись"));
    recordButton_->setSymbol(recording ? Symbol::StopFill : Symbol::CircleFill);
    // A required update blocks a new recording but not the stop of a running one, so `recording`
    // is tested first and alone.
    recordButton_->setEnabled(recording || (phase == Phase::idle && !model_.requiredUpdate()));
    refreshClock();

    const bool detectCalls = SettingsKeys::meetingPromptsOn(settings_);
    accessNoteButton_->setText(model_.browserAccessNote());
    accessNoteButton_->setToolTip(model_.browserAccessNote());
    // Three conditions must hold: an owner, call detection switched on and a text to show. The
    // text is set even while the button is hidden.
    accessNoteButton_->setVisible(signedIn && detectCalls && !model_.browserAccessNote().isEmpty());
    // The note still shows where the desktop has no pane to open for it.
    accessNoteButton_->setEnabled(services_.workspace->hasSystemSettings(SettingsPane::automation));
    uploadingBox_->setVisible(signedIn && model_.uploading());
    retryButton_->setText(QStringLiteral("Повторить загрузку (%1)").arg(model_.pending()));
    // Never shown together with the upload row: with 3 pending and an upload running only the
    // spinner shows, and the button with (3) appears once the upload has ended.
    retryButton_->setVisible(signedIn && !model_.uploading() && model_.pending() >= 1);

    // The update offer and the updater's note.
    const std::optional<QString> version =
        updates_ ? updates_->availableVersion() : std::optional<QString>();
    updateButton_->setVisible(version.has_value());
    if (version) {
        updateButton_->setText((model_.requiredUpdate()
                                    ? QStringLiteral("Для новой записи обновите до ")
                                    : QStringLiteral("Обновить до ")) +
                               *version);
        // An installation can start only when the updater is not busy, the phase is idle and
        // nothing is uploading.
        updateButton_->setEnabled(!updates_->busy() && phase == Phase::idle && !model_.uploading());
    }
    const QString note = updates_ ? updates_->note() : QString();
    updateNote_->setText(note);
    updateNote_->setVisible(!note.isEmpty());

    // The sign-in card already says what to do while the browser is open.
    messageLabel_->setText(model_.message());
    messageLabel_->setVisible(!model_.message().isEmpty() && !signingIn);
    placeContent();
}

// Chooses the name in steps: switched off, the device selected in the model, the system's default
// input, then a general text. If the selected ID is no longer in the list but the default input's
// is, the default's name is shown. An empty default skips the search.
QString Home::microphoneText() const {
    if (!model_.microphone()) {
        return QStringLiteral("Выключен");
    }
    for (const CaptureDevice& device : model_.microphones()) {
        if (device.uniqueID == model_.microphoneID()) {
            return device.localizedName;
        }
    }
    const QString fallback = services_.audioDevices->defaultInput();
    if (!fallback.isEmpty()) {
        // The model's list first; the sound server's own when the list is older.
        for (const QList<CaptureDevice>& list :
             {model_.microphones(), services_.audioDevices->inputDevices()}) {
            for (const CaptureDevice& device : list) {
                if (device.uniqueID == fallback) {
                    return device.localizedName;
                }
            }
        }
    }
    return QStringLiteral("По умолчанию в macOS");
}

// Fills the three device rows. It does not call placeContent() itself: a text that changes the
// layout reaches it through eventFilter().
void Home::refreshDevices() {
    if (model_.owner().isEmpty()) {
        // Nothing of it shows while signed out; the sound server is not asked for nothing.
        return;
    }
    // Without a screens service the monitor row keeps the empty text it was built with.
    if (services_.screens) {
        // A selection of 0 means that no display was chosen, and the main one is named instead.
        const quint32 display =
            model_.selected() != 0 ? model_.selected() : services_.screens->mainDisplayID();
        monitorValue_->setText(monitorName(display, *services_.screens));
    }
    microphoneValue_->setText(microphoneText());
    if (!model_.systemAudio()) {
        systemAudioValue_->setText(QStringLiteral("Выключен"));
    } else {
        systemAudioValue_->setText(outputDeviceName(*services_.audioDevices));
    }
}

void Home::refreshClock() {
    // Computed anew from the start time rather than counted up, so a late or missed tick leaves no
    // lasting error.
    timeLabel_->setText(runningTime(model_.started(), clock_.now()));
}

void Home::redrawClock() {
    refreshClock();
    // The timer is single-shot, so without this line the time would stop after one tick. Arming
    // through `clock_` keeps each tick under the control of the Clock that was passed in.
    clock_.arm(*redraw_, 1000);
}

void Home::applyInk() {
    if (!badge_) {
        return;  // a palette change while the window is being built
    }
    // Only the text colour is set in this palette; the labels go on inheriting the other colours
    // from their parents.
    QPalette ink;
    ink.setColor(QPalette::WindowText, Palette::deviceInk(Palette::appearanceOf(palette())));
    for (QLabel* label : {badge_, monitorValue_, microphoneValue_, systemAudioValue_}) {
        label->setPalette(ink);
    }
}

void Home::changeEvent(QEvent* event) {
    // The labels carry a text colour of their own, which does not follow the window's palette, so
    // it has to be set again. Giving the labels a palette sends the change event to them and not
    // to the window, so this does not loop.
    if (event->type() == QEvent::PaletteChange) {
        applyInk();
    }
    QWidget::changeEvent(event);
}

// One button with two actions, chosen by the phase at the moment of the press, the same value from
// which refresh() takes its text.
void Home::pressSignIn() {
    if (model_.phase() == Phase::login) {
        model_.browser().cancel();
    } else {
        detach(model_.login());
    }
}

// Every phase but recording leads to start(). That relies on refresh() disabling the button while
// a recording is being prepared or saved, so the two must be changed together.
void Home::pressRecord() {
    if (model_.phase() == Phase::recording) {
        detach(model_.stop());
    } else {
        detach(model_.start());
    }
}

void Home::checkForUpdates() {
    if (updates_) {
        // Passes true, where the repeated check in startUp() passes false.
        detach(updates_->check(model_, true));
    }
}

void Home::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* check = menu.addAction(QStringLiteral("Проверить обновления"));
    check->setEnabled(updates_ != nullptr);
    connect(check, &QAction::triggered, this, &Home::checkForUpdates);
    // Runs its own event loop until the menu closes, so the menu can live on the stack and
    // `triggered` arrives while it still exists.
    menu.exec(event->globalPos());
}

void Home::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes each time the window is shown again, hence the guard in the method
    // called.
    startUpOnce();
}

void Home::startUpOnce() {
    if (!startedUp_) {
        // Set before the call because startUp() runs at once up to its first suspension; a second
        // show must not start a second loop.
        startedUp_ = true;
        detach(startUp());
    }
}

// Restores the model first and only then checks for updates, again and again while both the window
// and an updater exist. The window may be destroyed during any wait, so `self` is tested after
// each co_await before a member is used; in the loop condition it therefore has to stand before
// `updates_`.
QCoro::Task<void> Home::startUp() {
    const QPointer<Home> self(this);
    // 1800 × 1000 ms is half an hour, counted from the end of one check to the start of the next.
    const int checkInterval = 1800 * 1000;
    co_await model_.restore();
    while (self && updates_) {
        co_await updates_->check(model_, false);
        if (!self) {
            break;
        }
        co_await pause(checkInterval);
    }
}

QCoro::Task<void> Home::pause(int milliseconds) {
    // The timer outlives the window if it goes meanwhile: the caller checks before going on.
    QTimer timer;
    timer.setSingleShot(true);
    // Armed before the wait begins: with the system clock the timeout comes only from the event
    // loop, so it cannot be missed in between. Nothing after the wait may use a member.
    clock_.arm(timer, milliseconds);
    co_await qCoro(&timer, &QTimer::timeout);
}
