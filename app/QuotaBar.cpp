/*
 * Draws a rounded trough and, over it, a fill whose share comes from the last setProgress call;
 * the two numbers are stored raw and clamped when fraction reads them.
 */
#include "app/QuotaBar.h"

#include <QPainter>
#include <algorithm>

#include "app/Palette.h"

QuotaBar::QuotaBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
}

void QuotaBar::setProgress(double value, double total) {
    value_ = value;
    total_ = total;
    update();
}

double QuotaBar::fraction() const {
    // Written as a negation so that a NaN total also gives 0.
    if (!(total_ > 0)) {
        return 0;
    }
    return std::clamp(value_ / total_, 0.0, 1.0);
}

void QuotaBar::paintEvent(QPaintEvent*) {
    const Appearance appearance = Palette::appearanceOf(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0, 0.5, 0, -0.5);
    const qreal radius = track.height() / 2;
    QColor trough = Palette::label(appearance);
    trough.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trough);
    painter.drawRoundedRect(track, radius, radius);
    const double filled = fraction();
    if (filled > 0) {
        painter.setBrush(Palette::purple());
        // The fill is at least as wide as the track is high, here 5, so 1% of a 100-wide bar shows
        // as a round dot.
        painter.drawRoundedRect(
            QRectF(track.left(), track.top(), qMax(track.height(), track.width() * filled),
                   track.height()),
            radius, radius);
    }
}
