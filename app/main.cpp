#include <QApplication>
#include <QLockFile>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/LaunchRelay.h"
#include "app/MeetingPrompt.h"
#include "app/VornicApp.h"
#include "detect/ScriptedBrowserTabs.h"
#include "platform/base/Settings.h"
#include "platform/linux/accessibility/AccessibilityRequestGuard.h"
#include "platform/linux/desktop/DesktopPlatform.h"
#include "platform/linux/desktop/DesktopPromptPanels.h"
#include "platform/linux/desktop/EwmhWindowList.h"
#include "platform/linux/desktop/NotifiedPromptPanels.h"
#include "platform/linux/desktop/XdgAutostartEntry.h"
#include "platform/linux/tabbridge/ExtensionScriptingBridge.h"
#include "platform/linux/tabbridge/NativeHostManifests.h"
#include "platform/linux/update/DesktopUpdater.h"
#include "platform/linux/update/LinuxApplicationBundles.h"
#include "platform/null/NullObjects.h"
#include "service/API.h"
#include "service/Bundle.h"
#include "service/HttpSession.h"
#include "service/SessionVault.h"
#include "update/MacUpdate.h"

namespace {

// How long an instance started by an update waits for the one it replaces to end.
constexpr int afterUpdateWaitMilliseconds = 20000;
// How long the new version of an update may take to start and take the launch socket over.
constexpr std::chrono::seconds handOverLimit{30};

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The meeting prompt: the card in a floating window, on the screen of the active window. A
// Wayland client can neither place it nor keep it from taking the keyboard (GNOME focuses every
// new window), so there the question is a desktop notification with the card's two answers.
std::shared_ptr<PromptPanels> meetingPrompts() {
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    auto windows = std::make_shared<EwmhWindowList>();
    auto cards = std::make_shared<DesktopPromptPanels>(
        [](MeetingQuestion question) {
            return std::make_unique<MeetingPrompt>(std::move(question));
        },
        [x11, windows]() { return x11 ? windows->activeWindowFrame() : std::nullopt; });
    if (x11) {
        return cards;
    }
    return std::make_shared<NotifiedPromptPanels>(
        [](const MeetingQuestion& question) {
            const MeetingPrompt::Texts texts = MeetingPrompt::texts(question);
            return NoticePromptPanel::Wording{texts.question, texts.action};
        },
        cards);
}

// Meeting detection on this desktop: its signals, the tabs through our browser extension, and
// the prompt.
DetectorServices desktopDetection() {
    DetectorServices detection;
    detection.sources = desktopSignalSources();
    detection.sources.browserTabs =
        std::make_shared<ScriptedBrowserTabs>(std::make_shared<ExtensionScriptingBridge>());
    detection.prompts = meetingPrompts();
    return withNullObjects(std::move(detection));
}

// Whether this start only asks the program what it is (an update checking that it runs here).
bool probing(int argc, char** argv) {
    const QByteArray probe = LinuxApplicationBundles::probeArgument().toUtf8();
    return argc == 2 && std::strcmp(argv[1], probe.constData()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (probing(argc, argv)) {
        const QByteArray answer =
            LinuxApplicationBundles::probeAnswer(Bundle::identifier(), API::version());
        std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!hasDisplay()) {
        std::fputs(
            "Vornic Dededada needs a graphical desktop: neither DISPLAY nor WAYLAND_DISPLAY is "
            "set.\nStart it from a desktop session, or under Xvfb (xvfb-run).\n",
            stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornic Dededada"));
    QApplication::setDesktopFileName(QStringLiteral("vornic-dededada"));
    AccessibilityRequestGuard::install();

    // One instance per user: a second launch gives its launch links to the first and ends. An
    // instance started by an update takes over from the one that is ending instead; should that
    // one stay, this launch hands over to it after all.
    const QStringList links = VornicApp::linksIn(QApplication::arguments());
    const bool afterUpdate =
        QApplication::arguments().contains(LinuxApplicationBundles::afterUpdateArgument());
    LaunchRelay relay;
    bool soleInstance = false;
    std::unique_ptr<SessionEndWatch> sessionEnd;
    {
        const auto deciding = relay.decide();
        const bool released = afterUpdate && relay.waitForRelease(afterUpdateWaitMilliseconds);
        if (!released && relay.handOff(links)) {
            return 0;
        }
        // Watched before the socket exists, so that no ending signal can leave it behind; the
        // ending is read by the event loop, once everything below is in place.
        sessionEnd = desktopSessionEndWatch();
        soleInstance = relay.listen();
    }

    // The one place that builds the desktop's facilities and the service client.
    Settings& settings = Settings::standard();
    const Platform platform = withNullObjects(desktopPlatform());
    auto api = std::make_unique<API>(VornicApp::serviceOrigin(),
                                     SessionVault::forBundle(platform.secretStore, settings));
    const UpdatePlatform updatePlatform{desktopInstallerImage(), desktopCodeSignature(),
                                        desktopApplicationBundles(Bundle::identifier())};
    // The updater's plain requests: no cookies, the service client's trust.
    HttpSession plainHttp(nullptr, QStringLiteral(VORNIC_TRUSTED_CA));
    MacUpdate::Services updateServices;
    updateServices.platform = updatePlatform;
    updateServices.alerts = platform.alerts;
    updateServices.settings = &settings;
    updateServices.http = &plainHttp;
    updateServices.origin = VornicApp::serviceOrigin();
    updateServices.downloadOrigin = VornicApp::downloadOrigin();
    updateServices.version = API::version();
    const std::shared_ptr<MacUpdate> updater = MacUpdate::makeShared(std::move(updateServices));
    if (soleInstance) {
        // This start is the new version's first, or what a killed run left goes.
        updater->sweepLeftovers();
    }
    VornicApp app(settings, platform, desktopScreens(), std::move(api), updater,
                  desktopDetection());
    QObject::connect(updater.get(), &MacUpdate::terminateRequested, &app, &VornicApp::requestQuit);
    QObject::connect(&relay, &LaunchRelay::opened, &app, &VornicApp::open);
    // Ends the event loop directly: a quit event would go through the quit guard again.
    QObject::connect(&app, &VornicApp::quitAccepted, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(sessionEnd.get(), &SessionEndWatch::ending, &app, &VornicApp::endSession);
    // Our browser extension may start the tab bridge's host in every browser installed now.
    NativeHostManifests::install(NativeHostManifests::bundledHost());
    // The desktop's start at log-in keeps the window hidden; a start from the menu shows it.
    if (QApplication::arguments().contains(XdgAutostartEntry::hiddenArgument()) &&
        links.isEmpty()) {
        app.startHidden();
    } else {
        app.show();
    }
    if (!links.isEmpty()) {
        app.open(links);
    }
    const int status = QApplication::exec();
    if (updater->handingOver()) {
        // The new version waits for this one to let the launch socket go, then takes it: that
        // is the sign that it runs. If it does not, the old version goes back in its place.
        relay.close();
        updater->finishHandOver([&relay] { return relay.answers(); }, handOverLimit);
    }
    return status;
}
