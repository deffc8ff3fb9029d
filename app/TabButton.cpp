/*
 * Sizes and paints a text tab; the size hint and the painting share two constants, so the label
 * and the bar fit without overlapping.
 */
#include "app/TabButton.h"

#include <QPainter>

namespace {

constexpr int padding = 7;
constexpr int barHeight = 2;

}  // namespace

TabButton::TabButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setText(name);
    setCheckable(true);
    // Checking one tab unchecks its siblings, which works only among buttons with the same parent.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor TabButton::accent() {
    return QColor::fromRgbF(0.48f, 0.38f, 0.98f);
}

QSize TabButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // A font 16 high gives 16 + 14 + 2 = 32.
    return {metrics.horizontalAdvance(text()), metrics.height() + 2 * padding + barHeight};
}

void TabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect label(0, padding, width(), height() - 2 * padding - barHeight);
    painter.drawText(label, Qt::AlignCenter, text());
    if (isChecked()) {
        painter.fillRect(QRect(0, height() - barHeight, width(), barHeight), accent());
    }
}
