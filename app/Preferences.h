#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/DisplayLabel.h"
#include "app/SoundCheck.h"
#include "platform/Platform.h"
#include "platform/SignalSources.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;
class Screens;
class Settings;

// The preferences sheet over the main window: four tabs (devices with the sound check, the
// recordings folder, meeting detection, appearance and updates), every control bound to a
// setting or to the model so that a change takes effect at once, and a line for the last
// problem or result of an action started here. Made anew each time it is shown.
class Preferences : public QDialog {
    Q_OBJECT

public:
    // What the sheet needs of the desktop besides the model.
    struct Services {
        Platform platform;
        std::shared_ptr<Screens> screens;
        // Where the Chrome check reads the browser; without a browser bridge the check says so.
        SignalSources signalSources;
    };

    static const QStringList& tabs();
    // "Vornic Dededada · " + version + " · Тестовая версия".
    static QString versionLine(const QString& version);

    // `checkUpdate` starts a manual update check; the sheet closes first.
    Preferences(Dededada& model, Settings& settings, Services services,
                std::function<void()> checkUpdate, QWidget* parent = nullptr,
                SoundCheck::Clock clock = SoundCheck::Clock::monotonic());
    ~Preferences() override;

    const QString& tab() const { return tab_; }
    void selectTab(const QString& name);
    SoundCheck& soundCheck() const { return *check_; }
    // The label of the last `identify`, while it shows.
    DisplayLabel* overlay() const { return overlay_; }

    // Reads the microphones again, then the displays; a failure shows in the note.
    QCoro::Task<void> reload();
    // Shows the selected display's name on that display for 2 s.
    void identify();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* buildTabBar();
    QWidget* buildDevices();
    QWidget* buildRecordChoice();
    QWidget* buildSoundCheck();
    QWidget* buildStorage();
    QWidget* buildCalls();
    QWidget* buildApplication();
    QWidget* buildAppearance();
    QCheckBox* boundSwitch(const QString& text, const QString& key, bool fallback,
                           const char* name);
    void connectModel();

    void refreshMonitors();
    void refreshMicrophones();
    void refreshSystemAudio();
    void refreshEnabled();
    void refreshCalls();
    void refreshSoundCheck();
    void refreshSwitches();
    void chooseMicrophone(int index);
    void pressAccessibility();
    void startChromeCheck();
    void openDownloadPage();
    void setNote(const QString& text);

    Dededada& model_;
    Settings& settings_;
    Services services_;
    std::function<void()> checkUpdate_;
    SoundCheck* check_;
    QString tab_;
    QPointer<DisplayLabel> overlay_;
    bool reloaded_ = false;

    QList<QAbstractButton*> tabButtons_;
    QStackedWidget* pages_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* recordChoice_ = nullptr;
    QComboBox* monitor_ = nullptr;
    QAbstractButton* identifyButton_ = nullptr;
    QComboBox* microphone_ = nullptr;
    QComboBox* systemAudio_ = nullptr;
    QCheckBox* alwaysChoose_ = nullptr;
    QProgressBar* micBar_ = nullptr;
    QProgressBar* sysBar_ = nullptr;
    QLabel* micState_ = nullptr;
    QLabel* sysState_ = nullptr;
    QAbstractButton* checkButton_ = nullptr;
    QCheckBox* scanTabs_ = nullptr;
    QLabel* accessNote_ = nullptr;
    QLabel* meetingStatus_ = nullptr;
    QButtonGroup* theme_ = nullptr;
    QList<std::pair<QCheckBox*, std::pair<QString, bool>>> switches_;
};
