/*
 * Paints the logo from eight open polylines held on a 34-unit grid. The painter is scaled to the
 * widget's width, so the same coordinates serve any square size a parent sets.
 */
#include "app/Mark.h"

#include <QPainter>
#include <QPolygonF>

#include "app/Palette.h"

namespace {

// On a 34 x 34 grid, y growing downwards.
const QList<QPolygonF>& polylines() {
    // Built on first use and then shared by every mark.
    static const QList<QPolygonF> lines = {
        QPolygonF({{3, 11}, {3, 4}, {10, 4}}),      // top-left corner
        QPolygonF({{24, 4}, {31, 4}, {31, 11}}),    // top-right corner
        QPolygonF({{31, 23}, {31, 30}, {24, 30}}),  // bottom-right corner
        QPolygonF({{10, 30}, {3, 30}, {3, 23}}),    // bottom-left corner
        QPolygonF({{11, 15}, {11, 20}}),            // bar 1
        QPolygonF({{15, 10}, {15, 24}}),            // bar 2
        QPolygonF({{20, 12}, {20, 23}}),            // bar 3
        QPolygonF({{24, 15}, {24, 20}}),            // bar 4
    };
    return lines;
}

}  // namespace

Mark::Mark(QWidget* parent) : QWidget(parent) {
    setFixedSize(32, 32);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Mark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the default width of 32 the scale is about 0.94. The pen is scaled along with the shape,
    // so its 3 units come out about 2.8 pixels wide.
    const qreal scale = width() / 34.0;
    painter.scale(scale, scale);
    QPen pen(Palette::purple(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    for (const QPolygonF& line : polylines()) {
        painter.drawPolyline(line);
    }
}
