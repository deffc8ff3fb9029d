#include "app/ChromeButton.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int symbolSpacing = 6;
// Disabled buttons keep their look and are dimmed, as the desktop dims any disabled control.
constexpr qreal disabledOpacity = 0.45;

}  // namespace

ChromeButton::ChromeButton(const QString& text, bool primary, QWidget* parent)
    : QPushButton(text, parent), chrome_{primary} {
    setCursor(Qt::PointingHandCursor);
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChromeButton::setSymbol(std::optional<Symbol> symbol) {
    if (symbol_ != symbol) {
        symbol_ = symbol;
        updateGeometry();
        update();
    }
}

void ChromeButton::setLabelWeight(QFont::Weight weight) {
    weight_ = weight;
    setFont(labelFont());
    updateGeometry();
}

QFont ChromeButton::labelFont() const {
    // The application's font is the system font; the style sets its size and weight.
    QFont font = chrome_.font(QFont());
    if (weight_) {
        font.setWeight(*weight_);
    }
    return font;
}

int ChromeButton::symbolSide() const {
    return chrome_.primary ? 14 : 15;
}

QSize ChromeButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 2 * chrome_.horizontalPadding();
    if (!text().isEmpty()) {
        width += metrics.horizontalAdvance(text());
    }
    if (symbol_) {
        width += symbolSide() + (text().isEmpty() ? 0 : symbolSpacing);
    }
    return {width, qMax(chrome_.minimumHeight(), metrics.height())};
}

QSize ChromeButton::minimumSizeHint() const {
    return sizeHint();
}

void ChromeButton::paintEvent(QPaintEvent*) {
    const Appearance appearance = Palette::appearanceOf(palette());
    QPainter painter(this);
    qreal opacity = Chrome::opacity(isDown());
    if (!isEnabled()) {
        opacity *= disabledOpacity;
    }
    painter.setOpacity(opacity);
    chrome_.drawPlate(painter, rect(), appearance);

    const QColor ink = chrome_.labelColour(appearance);
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int side = symbol_ ? symbolSide() : 0;
    const int gap = symbol_ && textWidth > 0 ? symbolSpacing : 0;
    const int contentWidth = side + gap + textWidth;
    // Centred, and clipped to the padding when the button is narrower than its label.
    const QRect inner =
        rect().adjusted(chrome_.horizontalPadding(), 0, -chrome_.horizontalPadding(), 0);
    int x = inner.left() + qMax(0, (inner.width() - contentWidth) / 2);
    if (symbol_) {
        drawSymbol(painter, *symbol_, QRectF(x, (height() - side) / 2.0, side, side), ink);
        x += side + gap;
    }
    if (textWidth > 0) {
        painter.setPen(ink);
        painter.setFont(font());
        const int room = inner.right() - x + 1;
        // Elided only when it really does not fit: measuring again may round differently.
        const QString shown =
            textWidth <= room ? text() : metrics.elidedText(text(), Qt::ElideRight, room);
        painter.drawText(QRect(x, 0, qMax(textWidth, room), height()),
                         Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
}
