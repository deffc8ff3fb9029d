/*
 * Builds a frameless top-level window of fixed size, centres it on the given frame and starts the
 * timer that closes it. Closing also deletes it, so it must be created with `new`, and a plain
 * pointer to it goes stale then.
 */
#include "app/DisplayLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr int labelWidth = 300;
constexpr int labelHeight = 66;
constexpr qreal cornerRadius = 12;

}  // namespace

DisplayLabel::DisplayLabel(const QString& name, const QRect& frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::BypassWindowManagerHint),
      name_(name) {
    setObjectName(QStringLiteral("displayLabel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(labelWidth, labelHeight);
    // QRect::center() rounds down: for a frame from 0 and 1920 wide it gives 959, so the added 1
    // makes 960 and the left edge 810, with 810 left over on the right too.
    move(frame.center().x() + 1 - labelWidth / 2, frame.center().y() + 1 - labelHeight / 2);
    // Its own timer closes this label only: a newer one lives on.
    QTimer::singleShot(lifetimeMs, this, &QWidget::close);
}

void DisplayLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(plate, QColor::fromRgbF(0, 0, 0, 0.85f));
    QFont bold = font();
    bold.setPixelSize(22);
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, name_);
}
