#pragma once

#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <memory>

#include "app/Palette.h"
#include "detect/DetectionSwitches.h"
#include "detect/DetectorServices.h"
#include "platform/Platform.h"
#include "platform/SignalSources.h"
#include "platform/base/SettingsKeys.h"

class ServiceClient;
class CallDetector;
class Dededada;
class Home;
class Lifecycle;
class LoginStartSetting;
class SleepGuard;
class NetworkBackDrain;
class ModelRecorder;
class Preferences;
class StatusMenu;
class MacUpdate;
class Updates;
class Screens;
class Settings;

// The application: one recorder model for the whole run, its one window "main" whose content
// is `Home`, the colour theme chosen in the settings, and the launch links from the web page.
class VornicApp : public QObject {
    Q_OBJECT

public:
    // The model is built on `platform` and talks to the service through `api`; `updater` checks
    // for releases, installs them and puts a staged one in place when the application quits
    // (without one the window offers no updates and quitting applies nothing); meeting
    // detection observes and asks through `detection` (its settings are these `settings`).
    VornicApp(Settings& settings, Platform platform, std::shared_ptr<Screens> screens,
              std::unique_ptr<ServiceClient> api, std::shared_ptr<MacUpdate> updater = nullptr,
              DetectorServices detection = {});
    ~VornicApp() override;

    // The service origin: the build setting; a development build may be pointed at another one
    // (a local service under test) through the VORNIC_ORIGIN environment variable.
    static QString serviceOrigin();
    // The download site of installer images: the build setting; a development build pointed at
    // a local service through VORNIC_ORIGIN downloads from it too, unless VORNIC_DOWNLOAD_ORIGIN
    // names another.
    static QString downloadOrigin();
    // The addresses among command-line arguments (those with a scheme, such as launch links),
    // as written: a launch link is checked in the form it arrived in.
    static QStringList linksIn(const QStringList& arguments);
    // "light" is light, "system" follows the desktop, anything else is dark.
    static Appearance appearanceFor(SettingsKeys::Scheme scheme, Appearance desktop);

    Dededada& model() const { return *model_; }
    Home& window() const { return *home_; }
    Lifecycle& lifecycle() const { return *lifecycle_; }
    CallDetector& detector() const { return *detector_; }
    StatusMenu& statusMenu() const { return *statusMenu_; }

    // Shows the window and brings the application to the front.
    void show();
    // Runs as `show` does (the session restored, meeting detection on, the status icon there)
    // with the window left hidden: the start at log-in. The icon or another start shows it.
    void startHidden();
    // What the preferences sheet's Chrome check reads the browser through.
    void setChromeCheckSources(SignalSources sources) { chromeCheckSources_ = std::move(sources); }
    // The preferences sheet over the window, made anew each time; the shown one, if any.
    void showPreferences();
    Preferences* preferences() const;

signals:
    // The application may end now: the quit guard let it, or the session's end has been seen
    // to.
    void quitAccepted();
    // The acknowledgement of a launch link's ticket has ended, answered or not.
    void acknowledgementEnded(QUuid ticket);

public slots:
    // Launch links from the web page: each one with a ticket brings the window to the front
    // and acknowledges the ticket to the service. No addresses at all (the application was
    // started again) only bring the window to the front.
    void open(const QStringList& links);
    // Every way the user or the desktop asks the application to quit comes here: the quit
    // guard decides.
    void requestQuit();
    // The desktop session ends: a recording is finished and an upload stopped, then the
    // application ends without asking anything.
    void endSession();

protected:
    // Closing the window hides it (the application keeps running); a quit request addressed
    // to the whole application goes through the quit guard.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What every start sets going once, shown or hidden.
    void startRunning();
    // What the user must learn of reaches them as a desktop notice while the window is hidden.
    void noticeWhileHidden(const QString& text);
    QCoro::Task<void> askToQuit();
    QCoro::Task<void> finishSession();
    // The session manager's last call before a log-out: nothing may be lost after it.
    void commitBeforeSessionEnd();
    void applyTheme();
    Appearance desktopAppearance() const;
    // The owner and the detection switches; the detector is configured again whenever they
    // change, once the window has first been shown.
    struct DetectionState {
        QString owner;
        DetectionSwitches switches;
        bool operator==(const DetectionState&) const = default;
    };
    DetectionState detectionState() const;
    void configureDetection();
    // The window "main" (or titled "Vornic Dededada"), un-minimised, in front; false when none.
    bool raiseMainWindow();
    static QCoro::Task<void> acknowledge(QPointer<VornicApp> self, QUuid ticket, QString origin);

    Settings& settings_;
    Platform platform_;
    QString origin_;
    QPalette desktopPalette_;
    std::unique_ptr<Dededada> model_;
    std::shared_ptr<Screens> screens_;
    SignalSources chromeCheckSources_;
    std::unique_ptr<Updates> updates_;
    std::unique_ptr<Home> home_;
    QPointer<Preferences> preferences_;
    std::unique_ptr<Lifecycle> lifecycle_;
    std::shared_ptr<ModelRecorder> recorder_;
    std::unique_ptr<CallDetector> detector_;
    std::optional<DetectionState> detectionState_;
    bool detectionShown_ = false;
    std::unique_ptr<StatusMenu> statusMenu_;
    std::unique_ptr<LoginStartSetting> loginStart_;
    std::unique_ptr<SleepGuard> sleepGuard_;
    std::unique_ptr<NetworkBackDrain> networkBack_;
    bool asking_ = false;
    bool ending_ = false;
    bool sessionFinished_ = false;
};
