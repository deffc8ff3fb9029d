#include "app/VornicApp.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleHints>
#include <QWidget>

#include "app/Home.h"
#include "core/Dededada.h"
#include "platform/Settings.h"
#include "platform/linux/QtScreens.h"
#include "service/API.h"

namespace {

const QString mainTitle = QStringLiteral("Vornic Dededada");
const QString mainIdentifier = QStringLiteral("main");

}  // namespace

VornicApp::VornicApp()
    : VornicApp(Settings::standard(), Platform::desktop(), std::make_shared<QtScreens>(),
                serviceOrigin()) {}

VornicApp::VornicApp(Settings& settings, Platform platform, std::shared_ptr<Screens> screens,
                     QString origin)
    : settings_(settings),
      platform_(std::move(platform)),
      origin_(std::move(origin)),
      // The desktop's own colours, before the theme replaces them: "system" follows them.
      desktopPalette_(QGuiApplication::palette()),
      model_(std::make_unique<Dededada>(platform_, settings_, origin_)) {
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

    Home::Services services{platform_.workspace, platform_.alerts, platform_.audioDevices,
                            std::move(screens)};
    // No updater yet: the release check and the update offer arrive with their own change.
    home_ = std::make_unique<Home>(*model_, settings_, services, nullptr);
    home_->setObjectName(mainIdentifier);
    home_->setWindowTitle(mainTitle);
    // The user cannot resize the window: its content fixes its size.
    home_->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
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

QList<QUrl> VornicApp::linksIn(const QStringList& arguments) {
    QList<QUrl> links;
    for (const QString& argument : arguments.mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !argument.startsWith(QLatin1Char('-'))) {
            links << url;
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

void VornicApp::show() {
    home_->show();
    if (platform_.workspace) {
        platform_.workspace->activateApplication();
    }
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

void VornicApp::open(const QList<QUrl>& urls) {
    if (urls.isEmpty()) {
        raiseMainWindow();
        return;
    }
    for (const QUrl& url : urls) {
        const std::optional<QUuid> ticket = API::launchTicket(url);
        if (!ticket) {
            continue;
        }
        if (platform_.workspace) {
            platform_.workspace->activateApplication();
        }
        if (!raiseMainWindow()) {
            return;
        }
        [[maybe_unused]] auto acknowledging = acknowledge(*ticket, origin_);
    }
}

QCoro::Task<void> VornicApp::acknowledge(QUuid ticket, QString origin) {
    // A client of its own, without the signed-in session: the ticket alone identifies the launch.
    API api(origin);
    try {
        co_await api.acknowledgeLaunch(ticket);
    } catch (...) {
        // The web page learns nothing more; the user sees nothing either way.
    }
}
