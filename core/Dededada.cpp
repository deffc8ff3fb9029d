/*
 * Keeps the application's state in fields and passes changes through `assign`, which stores a
 * value and emits its signal only when it differs. The setters for the microphone, the two audio
 * switches and the display question also write to the settings, where the constructor reads them
 * at the next start. The phase and the start time drive the recording indicator as well. Errors
 * handed to `report` end in the status line, and a 401 also clears the account. Calls belong on
 * the model's own thread.
 */
#include "core/Dededada.h"

#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "core/DisplayConsent.h"
#include "core/Phase.h"
#include "core/RecordingIndicator.h"
#include "platform/base/Settings.h"
#include "platform/base/SettingsKeys.h"
#include "platform/null/NullObjects.h"
#include "service/BrowserLogin.h"
#include "service/RecorderError.h"
#include "service/ServiceClient.h"

namespace {

QString recordingsFolder() {
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (movies.isEmpty()) {
        movies = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) +
                 QStringLiteral("/Videos");
    }
    return movies + QStringLiteral("/Vornic Dededada");
}

// The model's children go with it, whatever was handed in.
ServiceClient* adopt(std::unique_ptr<ServiceClient> api, QObject* parent) {
    Q_ASSERT(api);
    api->setParent(parent);
    return api.release();
}

}  // namespace

// Members are initialised in the order the header declares them, not the order listed here:
// `queue_` reads `folder_` and `browser_` reads `api_`, so those two must stay declared first.
Dededada::Dededada(Platform platform, Settings& settings, std::unique_ptr<ServiceClient> api,
                   QObject* parent)
    : QObject(parent),
      platform_(withNullObjects(std::move(platform))),
      settings_(settings),
      indicator_(new RecordingIndicator(platform_.indicatorSurface, this)),
      microphoneID_(settings.string(SettingsKeys::micID).value_or(QString())),
      systemAudio_(!settings.boolean(SettingsKeys::muteSystem)),
      microphone_(!settings.boolean(SettingsKeys::muteMic)),
      folder_(recordingsFolder()),
      queue_(folder_),
      api_(adopt(std::move(api), this)),
      browser_(new BrowserLogin(api_->base(), this)),
      consent_(new DisplayConsent(platform_.displayPicker, this)),
      alwaysChooseDisplay_(settings.boolean(SettingsKeys::alwaysChooseDisplay)),
      diskWatch_(new QTimer(this)) {
    // A choice that could not be saved still counts for this run; the user is told.
    connect(&settings_, &Settings::writeFailed, this, &Dededada::setMessage);
    // A microphone plugged in or removed shows in the list without a restart.
    connect(platform_.audioDevices.get(), &AudioDevices::changed, this, &Dededada::devices);
    watchDiskSpace();
}

Dededada::~Dededada() = default;

// The field is written before the signal goes out, so a handler that reads the getter sees the new
// value. Returns false, with no signal, when nothing changed.
template <typename T, typename Signal>
bool Dededada::assign(T& field, const T& value, Signal changed) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (field == value) {
        return false;
    }
    field = value;
    emit(this->*changed)();
    return true;
}

void Dededada::setOwner(const QString& value) {
    assign(owner_, value, &Dededada::ownerChanged);
}

void Dededada::setAccount(const QString& value) {
    assign(account_, value, &Dededada::accountChanged);
}

PhaseLease Dededada::enter(Phase phase) {
    Q_ASSERT(phase == Phase::preview || phase == Phase::updating);
    if (phase_ != Phase::idle) {
        return {};
    }
    setPhase(phase);
    return PhaseLease(this, phase);
}

// Compares with the phase that was lent: if "preview" was held and the model has since moved on,
// the late return changes nothing.
void Dededada::leave(Phase held) {
    if (phase_ == held) {
        setPhase(Phase::idle);
    }
}

void Dededada::setPhase(Phase value) {
    // Worked out before `assign` overwrites `phase_`. Idle to login leaves the indicator alone;
    // entering or leaving recording refreshes it.
    const bool crossesRecording = (phase_ == Phase::recording) != (value == Phase::recording);
    if (assign(phase_, value, &Dededada::phaseChanged) && crossesRecording) {
        refreshIndicator();
    }
}

void Dededada::setMessage(const QString& value) {
    assign(message_, value, &Dededada::messageChanged);
}

void Dededada::tell(const QString& text) {
    setMessage(text);
    // Emitted even when the text equals the current message, a case in which `messageChanged`
    // stays silent.
    emit noticed(text);
}

void Dededada::setQuota(const std::optional<Quota>& value) {
    assign(quota_, value, &Dededada::quotaChanged);
}

void Dededada::setStarted(const std::optional<QDateTime>& value) {
    assign(started_, value, &Dededada::startedChanged);
    // The phase and the start time are set separately, so each setter refreshes the indicator and
    // their order does not matter.
    refreshIndicator();
}

void Dededada::setMicrophoneID(const QString& value) {
    assign(microphoneID_, value, &Dededada::microphoneIDChanged);
    settings_.set(SettingsKeys::micID, value);
}

void Dededada::setSystemAudio(bool value) {
    assign(systemAudio_, value, &Dededada::systemAudioChanged);
    // The setting holds the opposite of the field: system audio on is stored as mute off, and the
    // constructor negates it again. `setMicrophone` does the same.
    settings_.set(SettingsKeys::muteSystem, !value);
}

void Dededada::setMicrophone(bool value) {
    assign(microphone_, value, &Dededada::microphoneChanged);
    settings_.set(SettingsKeys::muteMic, !value);
}

void Dededada::setDisplays(const QList<ShareableDisplay>& value) {
    assign(displays_, value, &Dededada::displaysChanged);
}

void Dededada::setSelected(quint32 value) {
    // A new choice of display is asked for at the next start, not granted by the old token.
    if (value != selected_) {
        settings_.remove(SettingsKeys::displayRestoreToken);
    }
    assign(selected_, value, &Dededada::selectedChanged);
}

void Dededada::setUploading(bool value) {
    assign(uploading_, value, &Dededada::uploadingChanged);
}

void Dededada::setPending(int value) {
    assign(pending_, value, &Dededada::pendingChanged);
}

void Dededada::setMeetingStatus(const QString& value) {
    assign(meetingStatus_, value, &Dededada::meetingStatusChanged);
}

void Dededada::setBrowserAccessNote(const QString& value) {
    assign(browserAccessNote_, value, &Dededada::browserAccessNoteChanged);
}

void Dededada::setRequiredUpdate(bool value) {
    assign(requiredUpdate_, value, &Dededada::requiredUpdateChanged);
}

void Dededada::setAlwaysChooseDisplay(bool value) {
    assign(alwaysChooseDisplay_, value, &Dededada::alwaysChooseDisplayChanged);
    settings_.set(SettingsKeys::alwaysChooseDisplay, value);
    // Turning the option off does not bring a removed token back.
    if (value) {
        settings_.remove(SettingsKeys::displayRestoreToken);
    }
}

void Dededada::devices() {
    // Before the sound server's first answer the list is unknown, not empty: the saved choice
    // stays until it can be checked.
    if (!platform_.audioDevices->ready()) {
        return;
    }
    assign(microphones_, platform_.audioDevices->inputDevices(), &Dededada::microphonesChanged);
    const bool present = std::any_of(
        microphones_.begin(), microphones_.end(),
        [this](const CaptureDevice& device) { return device.uniqueID == microphoneID_; });
    // The missing choice is erased from the settings too, so plugging that microphone in again
    // does not select it.
    if (!present) {
        setMicrophoneID(QString());
    }
}

void Dededada::refreshIndicator() {
    // Outside recording the indicator gets no start time, even if `started_` still holds one.
    const auto start = phase_ == Phase::recording ? started_ : std::nullopt;
    indicator_->update(start, selected_, SettingsKeys::showRecordingTimerOn(settings_));
}

void Dededada::report(const std::exception_ptr& error) {
    const auto failure = errorAs<RecorderError>(error);
    // Other errors keep the session and only set the message, so a failed connection does not sign
    // the user out.
    if (failure && failure->status() == 401) {
        signOutLocally();
    }
    setMessage(describe(error));
}

void Dededada::signOutLocally() {
    // With this flag cleared, the next `login` goes straight to the browser instead of trying the
    // forgotten session first.
    restoredCookie_ = false;
    api_->forgetSession();
    setQuota(std::nullopt);
    // An allowance request still under way compares the owner when it returns, and drops its
    // answer once this is empty.
    setOwner(QString());
    setAccount(QString());
    // Only the shown count is reset; the queue itself is not touched.
    setPending(0);
}
