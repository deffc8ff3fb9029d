/*
 * Turns the `primary` flag and the given appearance into a button's font, label colour and plate,
 * keeping nothing between calls.
 */
#include "app/Chrome.h"

#include <QPainter>
#include <QPainterPath>

QFont Chrome::font(const QFont& base) const {
    QFont font = base;
    // Replaces the size of the base font, whose family stays.
    font.setPixelSize(primary ? 14 : 12);
    font.setWeight(QFont::Medium);
    return font;
}

QColor Chrome::labelColour(Appearance appearance) const {
    return primary ? QColor(Qt::white) : Palette::label(appearance);
}

void Chrome::drawPlate(QPainter& painter, const QRectF& rect, Appearance appearance) const {
    // Half a pixel in, so that the 1 point outline falls on whole pixels.
    const QRectF plate = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(plate, 6, 6);
    // Saved so that the antialiasing hint does not leak to the caller; an opacity set before the
    // call still applies to the plate.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, primary ? Palette::purple() : Palette::panel(appearance));
    QPen outline(primary ? Palette::purple() : Palette::recorderBorder(appearance), 1.0,
                 Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.strokePath(path, outline);
    painter.restore();
}
