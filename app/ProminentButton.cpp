/*
 * Paints a push button by hand. The constructor fixes font, cursor and size policy, sizeHint
 * measures the label, and paintEvent lays out plate, symbol and label from the same constants, so
 * both must change together or the label gets cut off.
 */
#include "app/ProminentButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int inset = 10;
constexpr int symbolSide = 14;
constexpr int spacing = 5;
constexpr int plateHeight = 28;

}  // namespace

ProminentButton::ProminentButton(const QString& text, Symbol symbol, QColor tint, QWidget* parent)
    : QPushButton(text, parent), symbol_(symbol), tint_(tint) {
    QFont label = font();
    label.setPixelSize(13);
    label.setWeight(QFont::Medium);
    setFont(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProminentButton::sizeHint() const {
    const int label = QFontMetrics(font()).horizontalAdvance(text());
    return {2 * inset + symbolSide + spacing + label, plateHeight};
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.72 : 1.0);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(plate, tint_);

    const int label = QFontMetrics(font()).horizontalAdvance(text());
    // Centres symbol and label as one group: with a 60-wide label in a 200-wide button it starts
    // at (200 - 79) / 2 = 60. In a button that is too narrow it stays at the inset and is cut at
    // the right.
    int x = qMax(inset, (width() - (symbolSide + spacing + label)) / 2);
    drawSymbol(painter, symbol_, QRectF(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide),
               Qt::white);
    x += symbolSide + spacing;
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x - inset + 1, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}
