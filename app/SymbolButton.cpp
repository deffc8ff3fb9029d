/*
 * Paints a fixed 20 by 20 button by hand, taking the symbol's colour from the palette at each
 * repaint.
 */
#include "app/SymbolButton.h"

#include <QPainter>

#include "app/Palette.h"

SymbolButton::SymbolButton(Symbol symbol, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    const QColor ink = Palette::secondaryLabel(Palette::appearanceOf(palette()));
    // The margin of 4 on each side leaves a 12 by 12 square.
    drawSymbol(painter, symbol_, QRectF(rect()).adjusted(4, 4, -4, -4), ink);
}
