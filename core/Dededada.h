#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "core/Phase.h"
#include "core/PhaseLease.h"
#include "core/Quota.h"
#include "core/UploadQueue.h"
#include "platform/CaptureDevice.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "platform/ShareableDisplay.h"

class ServiceClient;
class BrowserLogin;
class DisplayConsent;
class RecordingIndicator;
class Settings;
class QTimer;

// The one model of the application: who is signed in, what is going on, the status line, the
// allowance, the audio and display choices, the upload queue's state and the running capture.
// Lives on the main thread; every change is announced by its signal.
class Dededada : public QObject, public CaptureDelegate {
    Q_OBJECT
    Q_PROPERTY(QString owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(Phases::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(std::optional<Quota> quota READ quota WRITE setQuota NOTIFY quotaChanged)
    Q_PROPERTY(std::optional<QDateTime> started READ started WRITE setStarted NOTIFY startedChanged)
    Q_PROPERTY(
        QString microphoneID READ microphoneID WRITE setMicrophoneID NOTIFY microphoneIDChanged)
    Q_PROPERTY(bool systemAudio READ systemAudio WRITE setSystemAudio NOTIFY systemAudioChanged)
    Q_PROPERTY(bool microphone READ microphone WRITE setMicrophone NOTIFY microphoneChanged)
    Q_PROPERTY(QList<CaptureDevice> microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(
        QList<ShareableDisplay> displays READ displays WRITE setDisplays NOTIFY displaysChanged)
    Q_PROPERTY(quint32 selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool uploading READ uploading WRITE setUploading NOTIFY uploadingChanged)
    Q_PROPERTY(int pending READ pending WRITE setPending NOTIFY pendingChanged)
    Q_PROPERTY(
        QString meetingStatus READ meetingStatus WRITE setMeetingStatus NOTIFY meetingStatusChanged)
    Q_PROPERTY(QString browserAccessNote READ browserAccessNote WRITE setBrowserAccessNote NOTIFY
                   browserAccessNoteChanged)
    Q_PROPERTY(bool requiredUpdate READ requiredUpdate WRITE setRequiredUpdate NOTIFY
                   requiredUpdateChanged)
    Q_PROPERTY(bool alwaysChooseDisplay READ alwaysChooseDisplay WRITE setAlwaysChooseDisplay NOTIFY
                   alwaysChooseDisplayChanged)

public:
    // `api` is the service client the model talks to (and keeps the session in); the model owns
    // it from now on.
    Dededada(Platform platform, Settings& settings, std::unique_ptr<ServiceClient> api,
             QObject* parent = nullptr);
    ~Dededada() override;

    const QString& owner() const { return owner_; }
    const QString& account() const { return account_; }
    Phase phase() const { return phase_; }
    const QString& message() const { return message_; }
    const std::optional<Quota>& quota() const { return quota_; }
    const std::optional<QDateTime>& started() const { return started_; }
    const QString& microphoneID() const { return microphoneID_; }
    bool systemAudio() const { return systemAudio_; }
    bool microphone() const { return microphone_; }
    const QList<CaptureDevice>& microphones() const { return microphones_; }
    const QList<ShareableDisplay>& displays() const { return displays_; }
    quint32 selected() const { return selected_; }
    bool uploading() const { return uploading_; }
    int pending() const { return pending_; }
    const QString& folder() const { return folder_; }
    ServiceClient& api() const { return *api_; }
    BrowserLogin& browser() const { return *browser_; }
    const UploadQueue& queue() const { return queue_; }
    const QString& meetingStatus() const { return meetingStatus_; }
    const QString& browserAccessNote() const { return browserAccessNote_; }
    bool requiredUpdate() const { return requiredUpdate_; }
    bool alwaysChooseDisplay() const { return alwaysChooseDisplay_; }
    // Whether the last drain ended because the network failed, with entries left in the queue.
    bool waitingForNetwork() const { return waitingForNetwork_; }

    void setOwner(const QString& value);
    void setAccount(const QString& value);
    void setMessage(const QString& value);
    void setQuota(const std::optional<Quota>& value);
    void setStarted(const std::optional<QDateTime>& value);
    void setMicrophoneID(const QString& value);
    void setSystemAudio(bool value);
    void setMicrophone(bool value);
    void setDisplays(const QList<ShareableDisplay>& value);
    void setSelected(quint32 value);
    void setUploading(bool value);
    void setPending(int value);
    void setMeetingStatus(const QString& value);
    void setBrowserAccessNote(const QString& value);
    void setRequiredUpdate(bool value);
    void setAlwaysChooseDisplay(bool value);

    // Holds "preview" or "updating" for someone else while the model is idle; the lease puts
    // "idle" back when it ends. An empty lease when the model is busy.
    PhaseLease enter(Phase phase);

    // Reads the audio inputs; a chosen microphone that is gone falls back to the default input.
    void devices();

    // Account: restore the stored session once per run, sign in through the browser, sign out,
    // and reload the transcription allowance. None of them throws; outcomes end in the fields.
    QCoro::Task<void> restore();
    QCoro::Task<void> login();
    QCoro::Task<void> logout();
    QCoro::Task<void> refreshUsage();

    // Recording: the displays that can be recorded, the one to record, and the capture itself.
    QCoro::Task<void> screens();
    QCoro::Task<ContentFilter> recordingFilter();
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    // Ends the display choice of the sound check; nothing in any other phase.
    void cancelPreviewPicker();

    // Outcomes of the capture stream.
    void recordingOutputDidStartRecording(CaptureStream* stream) override;
    void recordingOutputDidFinishRecording(CaptureStream* stream) override;
    void recordingOutputDidFail(CaptureStream* stream, const PlatformError& error) override;
    void streamDidStop(CaptureStream* stream, const PlatformError& error) override;

    // Uploads the signed-in user's queue, oldest first, until it is empty or an upload fails.
    // Called while a drain runs, it has that drain list the queue once more before it ends.
    QCoro::Task<void> drain();

    // The application is about to end: no drain starts any more and a running one is stopped;
    // the queue keeps every entry for the next start.
    void holdUploads();

    // Shows or hides the recording marks to match the phase, the start and the timer setting.
    void refreshIndicator();

signals:
    void ownerChanged();
    void accountChanged();
    void phaseChanged();
    void messageChanged();
    void quotaChanged();
    void startedChanged();
    void microphoneIDChanged();
    void systemAudioChanged();
    void microphoneChanged();
    void microphonesChanged();
    void displaysChanged();
    void selectedChanged();
    void uploadingChanged();
    void pendingChanged();
    void meetingStatusChanged();
    void browserAccessNoteChanged();
    void requiredUpdateChanged();
    void alwaysChooseDisplayChanged();
    // A status line the user must learn of even with the window hidden: an upload's outcome, a
    // recording cut off, the disk running out. `message` holds it too.
    void noticed(const QString& text);

private:
    friend class PhaseLease;
    friend class DededadaProbe;

    // The phase machine is the model's own; see `enter` for the phases others may hold.
    void setPhase(Phase value);
    void leave(Phase held);

    // Shared by restore, sign-in, sign-out and start: a 401 signs out locally; the error's
    // description becomes the status line.
    void report(const std::exception_ptr& error);
    // Sets the status line and announces it as `noticed`.
    void tell(const QString& text);
    // Forgets the session, the account and its allowance here; the service is not asked.
    void signOutLocally();

    // Back to "idle" without a capture; the stream is dropped, not stopped.
    void reset();
    QCoro::Task<void> finishRecording();
    bool isCurrent(const CaptureStream* stream) const { return stream && stream == stream_.get(); }

    // Loads the profile, then the devices and the allowance. The queue's drain is started by
    // the caller once the session is in place, and never awaited: recordings start and finish
    // while it runs.
    QCoro::Task<void> identify();
    void startDrain();
    QCoro::Task<QueueListing> listing() const;
    // The listing's entries; the damaged queue files it set aside are told at once and kept in
    // `notes` for the drain's later messages.
    QList<QueuedEntry> noteSetAside(const QueueListing& listed, QStringList& notes);

    // Recordings that a kill, crash or power cut cut off join the queue: the markers are listed
    // before anything can record, then brought back without holding up the start.
    QCoro::Task<QList<QueuedEntry>> interruptedRecordings() const;
    QCoro::Task<void> recoverInterrupted(QList<QueuedEntry> markers);
    // A recording that ended without a clean finish: queued when its file holds anything,
    // removed otherwise. Returns whether it was queued.
    bool keepOrDiscard(const Entry& entry);

    // The free-space floors of the recordings folder's disk: checked before a start and every
    // few seconds while recording; below the lower one the recording is stopped as at a stop.
    void watchDiskSpace();
    std::optional<qint64> freeSpace() const;
    // False, with the user told, when the disk has too little room for a recording to start.
    bool roomToStart();
    void checkRecordingRoom();
    // The status line of a recording just finished and queued: why it stopped, when the disk did.
    void saySaved();

    template <typename T, typename Signal>
    bool assign(T& field, const T& value, Signal changed);

    Platform platform_;
    Settings& settings_;

    QString owner_;
    QString account_;
    Phase phase_ = Phase::idle;
    QString message_;
    std::optional<Quota> quota_;
    RecordingIndicator* indicator_;
    std::optional<QDateTime> started_;
    QString microphoneID_;
    bool systemAudio_;
    bool microphone_;
    QList<CaptureDevice> microphones_;
    QList<ShareableDisplay> displays_;
    quint32 selected_ = 0;
    bool uploading_ = false;
    int pending_ = 0;
    const QString folder_;
    const UploadQueue queue_;
    ServiceClient* const api_;
    BrowserLogin* const browser_;
    QString meetingStatus_;
    QString browserAccessNote_;
    std::unique_ptr<CaptureStream> stream_;
    quint64 streamGeneration_ = 0;
    std::optional<Entry> current_;
    bool launched_ = false;
    bool restoredCookie_ = false;
    bool requiredUpdate_ = false;
    DisplayConsent* const consent_;
    bool usePicker_ = false;
    bool drainAgain_ = false;
    bool uploadsHeld_ = false;
    bool alwaysChooseDisplay_;
    QTimer* const diskWatch_;
    bool stoppedForRoom_ = false;
    bool waitingForNetwork_ = false;
};
