#include "app/VornicApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QSessionManager>
#include <QShortcut>
#include <QStyleFactory>
#include <QStyleHints>
#include <QWidget>

#include "app/Home.h"
#include "app/MacUpdateAdapter.h"
#include "app/ModelRecorder.h"
#include "app/StatusMenu.h"
#include "app/preferences/Preferences.h"
#include "core/Dededada.h"
#include "core/Lifecycle.h"
#include "core/LoginStartSetting.h"
#include "core/NetworkBackDrain.h"
#include "core/SleepGuard.h"
#include "detect/CallDetector.h"
#include "platform/base/Settings.h"
#include "platform/null/NullObjects.h"
#include "service/API.h"
#include "update/MacUpdate.h"

namespace {

const QString mainTitle = QStringLiteral("Vornic Dededada");
const QString mainIdentifier = QStringLiteral("main");

}  // namespace

VornicApp::VornicApp(Settings& settings, Platform platform, std::shared_ptr<Screens> screens,
                     std::unique_ptr<ServiceClient> api, std::shared_ptr<MacUpdate> updater,
                     DetectorServices detection)
    : settings_(settings),
      platform_(withNullObjects(std::move(platform))),
      origin_(api->base()),
      // The desktop's own colours, before the theme replaces them: "system" follows them.
      desktopPalette_(QGuiApplication::palette()),
      model_(std::make_unique<Dededada>(platform_, settings_, std::move(api))) {
    // Fusion draws Qt's own controls and dialogs with the palette that the theme sets.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    applyTheme();
    connect(&settings_, &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::theme) {
            applyTheme();
        }
    });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
            &VornicApp::applyTheme);
#endif

    screens_ = screens;
    Home::Services services{platform_.workspace, platform_.alerts, platform_.audioDevices,
                            std::move(screens)};
    if (updater) {
        updates_ = std::make_unique<MacUpdateAdapter>(updater);
    }
    home_ = std::make_unique<Home>(*model_, settings_, services, updates_.get());
    home_->setObjectName(mainIdentifier);
    home_->setWindowTitle(mainTitle);
    // The user cannot resize the window: its content fixes its size.
    home_->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    connect(home_.get(), &Home::preferencesRequested, this, &VornicApp::showPreferences);

    // The application runs on with its window closed (meeting detection keeps working); it
    // ends only through the quit guard or with the desktop session.
    detection.settings = &settings_;
    // The preferences' Chrome check reads the browsers through the same sources.
    detection = withNullObjects(std::move(detection));
    chromeCheckSources_ = detection.sources;
    detector_ = std::make_unique<CallDetector>(std::move(detection));
    lifecycle_ = std::make_unique<Lifecycle>(platform_.alerts, std::move(updater));
    recorder_ = std::make_shared<ModelRecorder>(model_.get());
    connect(model_.get(), &Dededada::ownerChanged, this, &VornicApp::configureDetection);
    connect(&settings_, &Settings::changed, this, &VornicApp::configureDetection);
    QApplication::setQuitOnLastWindowClosed(false);
    home_->installEventFilter(this);
    qApp->installEventFilter(this);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), home_.get());
    quitKey->setContext(Qt::ApplicationShortcut);
    connect(quitKey, &QShortcut::activated, this, &VornicApp::requestQuit);
    statusMenu_ = std::make_unique<StatusMenu>();
    connect(statusMenu_.get(), &StatusMenu::openRequested, this, &VornicApp::show);
    connect(statusMenu_.get(), &StatusMenu::quitRequested, this, &VornicApp::requestQuit);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &VornicApp::commitBeforeSessionEnd);
    loginStart_ = std::make_unique<LoginStartSetting>(*model_, settings_, platform_.loginStart);
    sleepGuard_ = std::make_unique<SleepGuard>(*model_, platform_.sleepWatch);
    networkBack_ = std::make_unique<NetworkBackDrain>(*model_, platform_.connectivity);
    connect(model_.get(), &Dededada::noticed, this, &VornicApp::noticeWhileHidden);
}

VornicApp::~VornicApp() = default;

QString VornicApp::serviceOrigin() {
#ifdef VORNIC_DEVELOPMENT_BUILD
    const QString local = qEnvironmentVariable("VORNIC_ORIGIN");
    if (!local.isEmpty()) {
        return local;
    }
#endif
    return API::origin();
}

QString VornicApp::downloadOrigin() {
#ifdef VORNIC_DEVELOPMENT_BUILD
    for (const char* variable : {"VORNIC_DOWNLOAD_ORIGIN", "VORNIC_ORIGIN"}) {
        const QString local = qEnvironmentVariable(variable);
        if (!local.isEmpty()) {
            return local;
        }
    }
#endif
    return MacUpdate::downloadSite();
}

QStringList VornicApp::linksIn(const QStringList& arguments) {
    QStringList links;
    for (const QString& argument : arguments.mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        // One link to a line when handed to the running instance: a line break is no link.
        if (url.isValid() && !url.scheme().isEmpty() && !argument.startsWith(QLatin1Char('-')) &&
            !argument.contains(QLatin1Char('\n')) && !argument.contains(QLatin1Char('\r'))) {
            links << argument;
        }
    }
    return links;
}

Appearance VornicApp::appearanceFor(SettingsKeys::Scheme scheme, Appearance desktop) {
    switch (scheme) {
        case SettingsKeys::Scheme::System:
            return desktop;
        case SettingsKeys::Scheme::Light:
            return Appearance::Light;
        case SettingsKeys::Scheme::Dark:
            break;
    }
    return Appearance::Dark;
}

Appearance VornicApp::desktopAppearance() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    if (scheme != Qt::ColorScheme::Unknown) {
        return scheme == Qt::ColorScheme::Dark ? Appearance::Dark : Appearance::Light;
    }
#endif
    return Palette::appearanceOf(desktopPalette_);
}

void VornicApp::applyTheme() {
    const Appearance appearance =
        appearanceFor(SettingsKeys::scheme(settings_), desktopAppearance());
    QApplication::setPalette(Palette::windowPalette(appearance));
}

VornicApp::DetectionState VornicApp::detectionState() const {
    return {model_->owner(), DetectionSwitches::read(settings_)};
}

void VornicApp::configureDetection() {
    // Nothing before the window is first shown; after that, once per change of the owner or a
    // switch.
    if (!detectionShown_ || detectionState_ == detectionState()) {
        return;
    }
    detectionState_ = detectionState();
    detector_->configure(recorder_, detectionState_->switches);
}

void VornicApp::noticeWhileHidden(const QString& text) {
    // A shown window has the same text in its status line.
    if (!home_->isVisible()) {
        platform_.notifications->show(mainTitle, text);
    }
}

void VornicApp::startRunning() {
    if (!lifecycle_->recorder()) {
        lifecycle_->setRecorder(model_.get());
        detectionShown_ = true;
        configureDetection();
    }
}

void VornicApp::startHidden() {
    startRunning();
    home_->startUpOnce();
}

void VornicApp::show() {
    startRunning();
    home_->show();
    platform_.workspace->activateApplication();
}

Preferences* VornicApp::preferences() const {
    return preferences_;
}

void VornicApp::showPreferences() {
    if (preferences_) {
        preferences_->raise();
        return;
    }
    Home* home = home_.get();
    preferences_ = new Preferences(
        *model_, settings_, {platform_, screens_, chromeCheckSources_},
        [home] { home->checkForUpdates(); }, home);
    preferences_->setAttribute(Qt::WA_DeleteOnClose);
    preferences_->open();
}

bool VornicApp::raiseMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != mainIdentifier && window->windowTitle() != mainTitle) {
            continue;
        }
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
        return true;
    }
    return false;
}

void VornicApp::open(const QStringList& links) {
    if (links.isEmpty()) {
        raiseMainWindow();
        return;
    }
    for (const QString& link : links) {
        const std::optional<QUuid> ticket = API::launchTicket(link);
        if (!ticket) {
            continue;
        }
        platform_.workspace->activateApplication();
        if (!raiseMainWindow()) {
            return;
        }
        [[maybe_unused]] auto acknowledging = acknowledge(this, *ticket, origin_);
    }
}

QCoro::Task<void> VornicApp::acknowledge(QPointer<VornicApp> self, QUuid ticket, QString origin) {
    // A client of its own, without the signed-in session: the ticket alone identifies the launch.
    API api(origin);
    try {
        co_await api.acknowledgeLaunch(ticket);
    } catch (...) {
        // The web page learns nothing more; the user sees nothing either way.
    }
    if (self) {
        emit self->acknowledgementEnded(ticket);
    }
}

bool VornicApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == home_.get() && event->type() == QEvent::Close) {
        event->ignore();
        home_->hide();
        return true;
    }
    if (watched == qApp && event->type() == QEvent::Quit) {
        // The desktop (or anything else) asking the whole application to quit.
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void VornicApp::requestQuit() {
    [[maybe_unused]] auto asking = askToQuit();
}

QCoro::Task<void> VornicApp::askToQuit() {
    // One question at a time: a second request while the guard's alert is open is the same one.
    if (asking_ || ending_) {
        co_return;
    }
    asking_ = true;
    QPointer<VornicApp> self(this);
    const Lifecycle::TerminateReply reply = co_await lifecycle_->applicationShouldTerminate();
    if (!self) {
        co_return;
    }
    asking_ = false;
    if (reply == Lifecycle::TerminateReply::terminateNow) {
        emit quitAccepted();
    }
}

void VornicApp::endSession() {
    [[maybe_unused]] auto finishing = finishSession();
}

QCoro::Task<void> VornicApp::finishSession() {
    if (ending_) {
        co_return;
    }
    ending_ = true;
    QPointer<VornicApp> self(this);
    co_await lifecycle_->finishForSessionEnd();
    if (self) {
        sessionFinished_ = true;
        emit quitAccepted();
    }
}

void VornicApp::commitBeforeSessionEnd() {
    // The session manager proceeds once this returns, so the recording is finished here, on a
    // loop of its own; nothing can be asked.
    QEventLoop loop;
    connect(this, &VornicApp::quitAccepted, &loop, &QEventLoop::quit);
    endSession();
    if (!sessionFinished_) {
        loop.exec();
    }
}
