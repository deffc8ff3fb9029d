/*
 * Draws small symbols as vector shapes in a given colour. drawSymbol reduces the box to its
 * centred square and passes it to a helper or draws the shape itself; sizes follow the square's
 * width, with lower limits for the line widths so that small symbols stay readable. The helpers
 * change pen and brush without putting them back, relying on the save and restore in drawSymbol.
 */
#include "app/Symbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

QRectF centredSquare(const QRectF& box) {
    // A 20 by 14 box gives a square of side 14, moved in by 3 from the left.
    const qreal side = qMin(box.width(), box.height());
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

void drawFolder(QPainter& painter, const QRectF& square, const QColor& colour) {
    // A tab on the upper left above a wide body, as a folder is drawn in file managers.
    const qreal w = square.width();
    const qreal h = w * 0.78;
    const QRectF area(square.left(), square.center().y() - h / 2, w, h);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(area.left(), area.top(), w * 0.45, h * 0.3), w * 0.08, w * 0.08);
    QPainterPath body;
    body.addRoundedRect(QRectF(area.left(), area.top() + h * 0.16, w, h * 0.84), w * 0.12,
                        w * 0.12);
    // United before filling, so that a translucent colour is not laid on twice where tab and body
    // overlap. In a 100-wide square the tab is 23.4 high and the body begins 12.5 below its top,
    // so there is no gap.
    painter.fillPath(tab.united(body), colour);
}

void drawGear(QPainter& painter, const QRectF& square, const QColor& colour) {
    // Eight teeth around a ring, and the hole in its middle; outlined, as the plain (not
    // filled) gear symbol is.
    const QPointF centre = square.center();
    // Leaves room for the outer half of the outline: at a width of 14 the pen is 1.4 wide and 0.7
    // of it lies outside the path.
    const qreal outer = square.width() / 2 - 0.8;
    const qreal inner = outer * 0.74;
    constexpr int teeth = 8;
    QPainterPath gear;
    for (int tooth = 0; tooth < teeth; ++tooth) {
        const qreal step = 2 * M_PI / teeth;
        const qreal start = tooth * step;
        // Each tooth has a step of 45 degrees: it rises from the inner radius at -11.25 to the
        // outer at -5.4, stays there until +5.4 and is back at the inner at +11.25. The line to
        // the next tooth's first point forms the valley, 22.5 degrees wide.
        const qreal points[] = {start - step * 0.25, start - step * 0.12, start + step * 0.12,
                                start + step * 0.25};
        const qreal radii[] = {inner, outer, outer, inner};
        for (int i = 0; i < 4; ++i) {
            const QPointF point(centre.x() + radii[i] * qCos(points[i]),
                                centre.y() + radii[i] * qSin(points[i]));
            // Only the very first point opens the path; a second moveTo would break the outline
            // into separate teeth.
            if (tooth == 0 && i == 0) {
                gear.moveTo(point);
            } else {
                gear.lineTo(point);
            }
        }
    }
    gear.closeSubpath();
    QPen pen(colour, qMax<qreal>(1.2, square.width() * 0.1));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(gear);
    const qreal hole = outer * 0.36;
    painter.drawEllipse(centre, hole, hole);
}

// A ring around a filled mark: a dot to record, a rounded square to stop.
void drawRinged(QPainter& painter, const QRectF& square, const QColor& colour, bool stop) {
    const qreal line = qMax<qreal>(1.2, square.width() * 0.09);
    painter.setPen(QPen(colour, line));
    painter.setBrush(Qt::NoBrush);
    const qreal half = line / 2;
    // A pen is centred on the edge it draws, so half its width is taken off each side to keep the
    // ring inside the square.
    painter.drawEllipse(square.adjusted(half, half, -half, -half));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF centre = square.center();
    if (stop) {
        const qreal side = square.width() * 0.36;
        const QRectF mark(centre.x() - side / 2, centre.y() - side / 2, side, side);
        painter.drawRoundedRect(mark, side * 0.18, side * 0.18);
    } else {
        const qreal radius = square.width() * 0.22;
        painter.drawEllipse(centre, radius, radius);
    }
}

void drawCross(QPainter& painter, const QRectF& square, const QColor& colour) {
    // Round caps reach beyond the line ends: at a width of 14 by 0.84, well within this inset of
    // about 3.1.
    const qreal inset = square.width() * 0.22;
    const QRectF cross = square.adjusted(inset, inset, -inset, -inset);
    painter.setPen(
        QPen(colour, qMax<qreal>(1.4, square.width() * 0.12), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

}  // namespace

void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour) {
    const QRectF square = centredSquare(box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (symbol) {
        case Symbol::CircleFill:
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        case Symbol::StopFill: {
            const qreal inset = square.width() * 0.1;
            const QRectF stop = square.adjusted(inset, inset, -inset, -inset);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawRoundedRect(stop, stop.width() * 0.18, stop.width() * 0.18);
            break;
        }
        case Symbol::FolderFill:
            drawFolder(painter, square, colour);
            break;
        case Symbol::Gearshape:
            drawGear(painter, square, colour);
            break;
        case Symbol::RecordCircle:
        case Symbol::StopCircle:
            drawRinged(painter, square, colour, symbol == Symbol::StopCircle);
            break;
        case Symbol::Xmark:
            drawCross(painter, square, colour);
            break;
    }
    painter.restore();
}
