#pragma once

#include <QFont>
#include <QRectF>

#include "app/Palette.h"

class QPainter;

// The button style of every window: a rounded, outlined plate with a medium-weight label. The
// one prominent action of a screen is `primary` (purple with a white label); every other
// button is a panel-coloured plate.
struct Chrome {
    bool primary = false;

    QFont font(const QFont& base) const;  // the system font, 14 or 12, medium
    int horizontalPadding() const { return primary ? 16 : 10; }
    int minimumHeight() const { return primary ? 46 : 28; }
    QColor labelColour(Appearance appearance) const;

    // The plate: filled and outlined 1 point wide, corner radius 6.
    void drawPlate(QPainter& painter, const QRectF& rect, Appearance appearance) const;

    // While pressed the whole button is drawn more transparent.
    static qreal opacity(bool pressed) { return pressed ? 0.72 : 1.0; }
};
