#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "detect/DetectionSwitches.h"
#include "detect/DetectorServices.h"
#include "detect/MacSignals.h"
#include "detect/MeetingPresence.h"
#include "detect/MeetingRecorder.h"
#include "detect/QuietWindows.h"
#include "platform/PromptPanel.h"
#include "platform/base/SettingsKeys.h"

// Drives meeting detection while somebody is signed in and detection is wanted: a browser
// loop reads the tabs of the running browsers, and a main loop gathers every desktop signal,
// tells the user what it sees, offers to record a meeting that has just started (or starts
// recording by itself), and notices when the recorded meeting has ended (then asks, or stops
// by itself). Lives on the main thread; the samples run on detection's own threads.
class CallDetector : public QObject {
    Q_OBJECT

public:
    static inline const QString enabledKey = SettingsKeys::meetingPrompts;
    static inline const QString tabsKey = SettingsKeys::meetingTabs;

    explicit CallDetector(DetectorServices services, QObject* parent = nullptr);
    ~CallDetector() override;

    // Restarts detection with these switches; loops of an earlier configuration stop applying
    // what they find. Nothing runs unless somebody is signed in and a switch asks for it. The
    // recorder is held weakly. With the same recorder and owner, what was seen and announced
    // and the prompt on screen are kept; with the same switches too (such as the one the
    // card's "remember" has just written), the running loops go on.
    void configure(std::weak_ptr<MeetingRecorder> recorder, DetectionSwitches switches);
    const DetectionSwitches& switches() const { return switches_; }

    // Rooms found by the last complete browser pass, room key -> provider.
    const QHash<QString, QString>& browserRooms() const { return browserRooms_; }
    // The last complete browser pass read every browser.
    bool browsersOK() const { return browsersOK_; }
    // The prompt on screen asks whether to end the recording.
    bool endPrompt() const { return endPrompt_; }
    // A Google Meet offer waits for the user to enter the call.
    bool waitForMeet() const { return waitForMeet_; }
    // The provider named by the offer on screen.
    const std::optional<QString>& offered() const { return offered_; }
    const RecordingMeeting& recordingMeeting() const { return recordingMeeting_; }
    const std::optional<QDateTime>& recordingStart() const { return recordingStart_; }
    // The provider whose recording is being started here or from the prompt.
    const std::optional<QString>& pendingCall() const { return pendingCall_; }
    bool prompting() const { return prompt_ != nullptr; }
    const MeetingPresence& presence() const { return presence_; }
    quint64 generation() const { return generation_; }
    // Loops started and not yet ended, those of earlier configurations included.
    int runningLoops() const { return runningLoops_; }

private:
    // Set to stop a loop at its next check.
    using LoopHandle = std::shared_ptr<bool>;
    using Recorder = std::shared_ptr<MeetingRecorder>;
    using WeakRecorder = std::weak_ptr<MeetingRecorder>;

    void cancelLoops();
    // Starts afresh: nothing seen, nothing announced, no prompt.
    void forget(const Recorder& recorder);

    QCoro::Task<void> browserLoop(bool tabs, WeakRecorder recorder, quint64 generation,
                                  LoopHandle handle);
    // One pass over the running browsers; false when its results no longer count.
    QCoro::Task<bool> browserPass(bool background, quint64 generation, LoopHandle handle);
    QCoro::Task<void> mainLoop(WeakRecorder recorder, quint64 generation, LoopHandle handle);
    // One pass of the main loop; false when the loop ends.
    QCoro::Task<bool> mainPass(WeakRecorder recorder, quint64 generation, LoopHandle handle);
    QSet<QString> current(const QSet<QString>& windows, const MacSignals::BrowserView& view) const;
    QCoro::Task<void> idlePass(Recorder recorder, QSet<QString> current,
                               MacSignals::BrowserView view);
    QCoro::Task<void> recordingPass(Recorder recorder, QSet<QString> current,
                                    MacSignals::BrowserView view);
    QCoro::Task<void> startRecording(Recorder recorder, QString candidate);
    bool unreadFirefoxRunning() const;
    bool alive(quint64 generation, const LoopHandle& handle) const;
    bool looping() const { return static_cast<bool>(loop_); }

    // The prompt.
    void present(const QString& name, bool ending);
    void closePrompt();
    void dismiss();
    QCoro::Task<void> record(QString name, bool ending, bool remember);
    bool rememberedChoice(bool ending) const;

    DetectorServices services_;
    LoopHandle loop_;
    LoopHandle browserLoop_;
    QHash<QString, QString> browserRooms_;
    // Browser windows that showed no meeting, spared the next walks while they stay the same.
    std::shared_ptr<QuietWindows> quietWindows_ = std::make_shared<QuietWindows>();
    bool browsersOK_ = false;
    // The Firefox processes that the last browser pass read (through our extension).
    QSet<qint64> firefoxRead_;
    bool endPrompt_ = false;
    bool waitForMeet_ = false;
    std::optional<QString> offered_;
    RecordingMeeting recordingMeeting_;
    std::optional<QDateTime> recordingStart_;
    std::optional<QString> pendingCall_;
    std::shared_ptr<PromptPanel> prompt_;
    MeetingPresence presence_;
    WeakRecorder recorder_;
    // Who was signed in when the running loops were configured; "" when none run.
    QString owner_;
    // Read by each pass, so that a switch the detector writes itself applies at once.
    DetectionSwitches switches_;
    quint64 generation_ = 0;
    int runningLoops_ = 0;
};
