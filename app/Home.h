#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Alerts;
class AudioDevices;
class Card;
class ChromeButton;
class Dededada;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class QTimer;
class QuotaBar;
class Screens;
class Settings;
class Updates;
class Workspace;

// The main window's content: who is signed in and the allowance, the display, microphone and
// computer sound a recording will use, the free disk space, the recording button with its
// running time, the upload queue's state, an offered update and the model's last message.
// Every control starts an operation of the model (or of the updater); everything shown is
// recomputed from their published state. The window's size is fixed by what it shows.
class Home : public QWidget {
    Q_OBJECT

public:
    // What the window needs of the desktop besides the model.
    struct Services {
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<Alerts> alerts;
        std::shared_ptr<AudioDevices> audioDevices;
        std::shared_ptr<Screens> screens;
    };

    // The window's sense of time: the wall clock the running time is read on, and how a pause
    // is timed (the timer is started to fire once after that many milliseconds).
    struct Clock {
        std::function<QDateTime()> now;
        std::function<void(QTimer& timer, int milliseconds)> arm;

        static Clock system();
    };

    // `updates` is the application's updater; without one the update rows never show and the
    // update check of the context menu is disabled.
    Home(Dededada& model, Settings& settings, Services services, Updates* updates = nullptr,
         Clock clock = Clock::system(), QWidget* parent = nullptr);
    ~Home() override;

    // The usual fixed size: narrower and lower while signed out, 66 higher with an update row.
    // The window is taller only when its texts need more to be seen whole.
    static QSize frameSize(bool signedIn, bool updateRows);
    // "HH:MM:SS" from the start of the recording to `now`; 00:00:00 without a recording.
    static QString runningTime(const std::optional<QDateTime>& started, const QDateTime& now);

    // The microphone row: off, the chosen device, the default input, or the fallback.
    QString microphoneText() const;

    // Asks the release feed now, as the user did; nothing without an updater.
    void checkForUpdates();
    // The window's start-up task (the session restored, then the update checks), once per
    // window: on its first showing, or earlier for a start that keeps the window hidden.
    void startUpOnce();

signals:
    // The gear button: the preferences sheet, which arrives with its own change, opens here.
    void preferencesRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildHeader(QVBoxLayout* root);
    void buildAccountCard(QVBoxLayout* root);
    void buildRecordingBlock(QVBoxLayout* root);
    void buildStatusRows(QVBoxLayout* root);
    void placeContent();
    void refresh();
    void refreshDevices();
    void refreshClock();
    void redrawClock();
    void applyInk();
    bool hasUpdateRows() const;

    void pressSignIn();
    void pressRecord();
    // Restores the session, then checks for updates now and every 30 minutes while the window
    // lives.
    QCoro::Task<void> startUp();
    // Resumes once the clock's pause has passed.
    QCoro::Task<void> pause(int milliseconds);

    Dededada& model_;
    Settings& settings_;
    Services services_;
    QPointer<Updates> updates_;
    bool startedUp_ = false;
    bool placing_ = false;

    Clock clock_;
    QTimer* redraw_ = nullptr;
    QWidget* content_ = nullptr;

    // Header.
    QLabel* badge_ = nullptr;
    ChromeButton* searchButton_ = nullptr;
    ChromeButton* folderButton_ = nullptr;
    ChromeButton* preferencesButton_ = nullptr;
    // Account card.
    Card* card_ = nullptr;
    QWidget* signedOutBox_ = nullptr;
    QLabel* signInPrompt_ = nullptr;
    ChromeButton* signInButton_ = nullptr;
    QWidget* signedInBox_ = nullptr;
    QLabel* accountLabel_ = nullptr;
    ChromeButton* refreshButton_ = nullptr;
    ChromeButton* logoutButton_ = nullptr;
    QLabel* quotaLabel_ = nullptr;
    QuotaBar* quotaBar_ = nullptr;
    QLabel* noQuotaLabel_ = nullptr;
    // Recording block.
    QLabel* heading_ = nullptr;
    QWidget* devicesBox_ = nullptr;
    QLabel* monitorValue_ = nullptr;
    QLabel* microphoneValue_ = nullptr;
    QLabel* systemAudioValue_ = nullptr;
    QLabel* freeSpaceLabel_ = nullptr;
    QWidget* recordRow_ = nullptr;
    ChromeButton* recordButton_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    ChromeButton* accessNoteButton_ = nullptr;
    QWidget* uploadingBox_ = nullptr;
    ChromeButton* retryButton_ = nullptr;
    // Below.
    ChromeButton* updateButton_ = nullptr;
    QLabel* updateNote_ = nullptr;
    QLabel* messageLabel_ = nullptr;
};
