/*
 * Fills a rounded plate in the panel colour and outlines it on request, reading the appearance
 * from the palette at each paint, so no colour is stored.
 */
#include "app/Card.h"

#include <QPainter>
#include <QPainterPath>

#include "app/Palette.h"

Card::Card(int radius, bool outlined, QWidget* parent)
    : QFrame(parent), radius_(radius), outlined_(outlined) {}

void Card::paintEvent(QPaintEvent*) {
    const Appearance appearance = Palette::appearanceOf(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset keeps the outline's outer half inside the widget instead of clipped.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    painter.fillPath(path, Palette::panel(appearance));
    if (outlined_) {
        painter.strokePath(path, QPen(Palette::recorderBorder(appearance), 1.0));
    }
}
