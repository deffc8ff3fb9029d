#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "platform/SampleBuffer.h"

class Dededada;
class QTimer;

// The sound check of the preferences window: while `preview` is on, the microphone and the
// computer's sound are opened as a recording would open them, but only their levels are shown,
// with a state word each. The model is in "preview" meanwhile, so no recording can start. Every
// change of `preview` ends the running check; turning it on starts a new one. `note` is the
// window's problem line, which the check writes too. Lives on the main thread.
class SoundCheck : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY previewChanged)
    Q_PROPERTY(float micLevel READ micLevel NOTIFY micLevelChanged)
    Q_PROPERTY(float sysLevel READ sysLevel NOTIFY sysLevelChanged)
    Q_PROPERTY(QString micState READ micState NOTIFY micStateChanged)
    Q_PROPERTY(QString sysState READ sysState NOTIFY sysStateChanged)
    Q_PROPERTY(qint64 micSample READ micSample NOTIFY micSampleChanged)
    Q_PROPERTY(qint64 sysSample READ sysSample NOTIFY sysSampleChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)

public:
    // The check's sense of time: a monotonic reading in milliseconds, and how a pause of the
    // watch loop is timed (the timer is started to fire once after that many milliseconds).
    struct Clock {
        std::function<qint64()> now;
        std::function<void(QTimer& timer, int milliseconds)> arm;

        static Clock monotonic();
    };

    SoundCheck(Dededada& model, Platform platform, Clock clock = Clock::monotonic(),
               QObject* parent = nullptr);
    // Ends a running check; its clean-up finishes without this object.
    ~SoundCheck() override;

    bool preview() const { return preview_; }
    float micLevel() const { return micLevel_; }
    float sysLevel() const { return sysLevel_; }
    const QString& micState() const { return micState_; }
    const QString& sysState() const { return sysState_; }
    // When the last level of each source arrived, on the clock's reading.
    qint64 micSample() const { return micSample_; }
    qint64 sysSample() const { return sysSample_; }
    const QString& note() const { return note_; }

    void setPreview(bool value);
    void setNote(const QString& value);

    // The check's button: ends a running check (and its display choice) or starts one.
    void toggle();
    // Whether the button can be pressed: always to end a check, to start one only while the
    // model is idle.
    bool canToggle() const;
    // Ends a running check and a pending display choice: the tab changed or the window closes.
    void end();

    // A level of one source, on the main thread; ignored when no check is wanted.
    void receive(StreamOutputType kind, float level);

signals:
    void previewChanged();
    void micLevelChanged();
    void sysLevelChanged();
    void micStateChanged();
    void sysStateChanged();
    void micSampleChanged();
    void sysSampleChanged();
    void noteChanged();

private:
    struct Run;

    static QCoro::Task<void> listen(std::shared_ptr<Run> run);
    static QCoro::Task<bool> prepare(std::shared_ptr<Run> run);
    static QCoro::Task<void> openMicrophone(std::shared_ptr<Run> run);
    static QCoro::Task<void> openComputerSound(std::shared_ptr<Run> run);
    static QCoro::Task<void> watch(std::shared_ptr<Run> run);
    static QCoro::Task<void> cleanUp(std::shared_ptr<Run> run);
    static QCoro::Task<void> pause(std::shared_ptr<Run> run);
    static void refuse(Run& run);
    static void finish(const std::shared_ptr<Run>& run);

    void startRun();
    void begin();
    void reportProblems(Run& run);
    void markStale(const Run& run);
    void wake();
    void setLevel(StreamOutputType kind, float value);
    void setMicState(const QString& value);
    void setSysState(const QString& value);
    void setMicSample(qint64 value);
    void setSysSample(qint64 value);

    Dededada& model_;
    Platform platform_;
    Clock clock_;
    quint64 generation_ = 0;
    QPointer<QTimer> waker_;  // the running check's pause timer
    bool running_ = false;    // a check runs, its clean-up included

    bool preview_ = false;
    float micLevel_ = 0;
    float sysLevel_ = 0;
    QString micState_;
    QString sysState_;
    qint64 micSample_;
    qint64 sysSample_;
    QString note_;
};
