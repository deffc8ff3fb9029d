/*
 * Builds a two-entry menu whose actions are passed on as signals, and hangs it on a tray icon. On
 * a desktop without a tray the constructor returns early and icon_ stays null.
 */
#include "app/StatusMenu.h"

#include <QPainter>
#include <QPixmap>

#include "app/Mark.h"

namespace {

QIcon markIcon() {
    Mark mark;
    mark.resize(mark.sizeHint());
    QPixmap picture(mark.sizeHint());
    picture.fill(Qt::transparent);
    // Leaving out the window background flag keeps the picture transparent around the mark.
    mark.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return QIcon(picture);
}

}  // namespace

StatusMenu::StatusMenu(QObject* parent) : QObject(parent) {
    connect(menu_.addAction(QStringLiteral("Открыть")), &QAction::triggered, this,
            &StatusMenu::openRequested);
    connect(menu_.addAction(QStringLiteral("Выйти")), &QAction::triggered, this,
            &StatusMenu::quitRequested);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    icon_ = std::make_unique<QSystemTrayIcon>(markIcon());
    icon_->setToolTip(QStringLiteral("Vornic Dededada"));
    // The icon does not own the menu; menu_ is declared before icon_ and so outlives it.
    icon_->setContextMenu(&menu_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    emit openRequested();
                }
            });
    icon_->show();
}

StatusMenu::~StatusMenu() = default;
