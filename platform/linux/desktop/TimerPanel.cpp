/*
 * Draws a small recording timer that floats over other windows and ignores input. The constructor
 * fixes the size and lays a text label over the area that painting fills with a plate and a dot.
 * Callers set the text and pick the display separately, in either order.
 */
#include "platform/linux/desktop/TimerPanel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "platform/linux/capture/ScreenIdentity.h"

TimerPanel::TimerPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::X11BypassWindowManagerHint),
      label_(new QLabel(this)) {
    setObjectName(QStringLiteral("timerPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(102, 32);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    // The text starts right of the dot, which ends at x 18, and stops at 100, inside the width of
    // 102.
    label_->setGeometry(24, 6, 76, 20);
}

void TimerPanel::setText(const QString& text) {
    label_->setText(text);
}

QString TimerPanel::text() const {
    return label_->text();
}

bool TimerPanel::placeOn(quint32 display) {
    // Without a matching screen the panel stays where it was.
    QScreen* screen = screenWithId(display);
    if (!screen) {
        return false;
    }
    // 12 points from the right and from the top of the usable area.
    const QRect area = screen->availableGeometry();
    setScreen(screen);
    // 114 is the width of 102 plus the margin of 12: an area 1920 wide at x 0 gives x 1806.
    move(area.x() + area.width() - 114, area.y() + 12);
    return true;
}

void TimerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.09f, 0.09f, 0.09f, 0.94f));
    painter.drawRoundedRect(rect(), 12, 12);
    painter.setBrush(QColor(255, 59, 48));
    // Painted after the plate to lie on top; 12 plus half of 8 is 16, the middle of the height.
    painter.drawEllipse(QRect(10, 12, 8, 8));
}
