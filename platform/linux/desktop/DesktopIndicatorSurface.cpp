/*
 * Shows the recording marks through three independent channels: a tray icon, a D-Bus signal to the
 * launcher and a timer panel. The tray icon and the panel are created by the first call that needs
 * them and owned here. Removing the status item destroys it, while hiding the panel keeps the
 * widget and its text for the next time.
 */
#include "platform/linux/desktop/DesktopIndicatorSurface.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include "platform/linux/capture/ScreenIdentity.h"
#include "platform/linux/desktop/TimerPanel.h"

namespace {

// The circle spans 5 to 17 on both axes, which centres it at 11 in the 22 pixel square and leaves
// a transparent margin.
QIcon redDot() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(QRectF(5, 5, 12, 12));
    return QIcon(pixmap);
}

}  // namespace

// Defined here rather than in the header, where the widget types are only declared: unique_ptr
// needs the complete types to delete them.
DesktopIndicatorSurface::DesktopIndicatorSurface() = default;
DesktopIndicatorSurface::~DesktopIndicatorSurface() = default;

void DesktopIndicatorSurface::showStatusItem() {
    if (!item_) {
        item_ = std::make_unique<QSystemTrayIcon>(redDot());
    }
    item_->show();
}

void DesktopIndicatorSurface::setStatusToolTip(const QString& text) {
    // Without an icon the text is dropped, not kept for a later one.
    if (item_) {
        item_->setToolTip(text);
    }
}

void DesktopIndicatorSurface::removeStatusItem() {
    item_.reset();
}

void DesktopIndicatorSurface::setBadge(const QString& text) {
    // The launcher-entry protocol of Linux docks has no text badge; "urgent" is its mark.
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/report/vornic/dededada"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    signal << QStringLiteral("application://vornic-dededada.desktop")
           << QVariantMap{{QStringLiteral("urgent"), !text.isEmpty()}};
    QDBusConnection::sessionBus().send(signal);
}

QList<quint32> DesktopIndicatorSurface::panelDisplays() {
    // A Wayland client cannot choose where its windows go: the compositor might put the panel
    // on the recorded display.
    if (!qGuiApp || QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return {};
    }
    QList<quint32> displays;
    // The primary screen goes first, and the loop below skips it so that it is not listed twice.
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) {
        displays << displayIdOf(primary);
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            displays << displayIdOf(screen);
        }
    }
    return displays;
}

void DesktopIndicatorSurface::showPanel(quint32 display) {
    TimerPanel& shown = panel();
    if (!shown.placeOn(display)) {
        shown.hide();  // gone since it was listed
        return;
    }
    shown.show();
    shown.raise();
}

void DesktopIndicatorSurface::hidePanel() {
    if (panel_) {
        panel_->hide();
    }
}

void DesktopIndicatorSurface::setPanelText(const QString& text) {
    // Unlike hidePanel(), this creates the panel if need be, so text set before the first
    // showPanel() lands on the widget that will be shown.
    panel().setText(text);
}

TimerPanel& DesktopIndicatorSurface::panel() {
    if (!panel_) {
        panel_ = std::make_unique<TimerPanel>();
    }
    return *panel_;
}
