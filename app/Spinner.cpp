/*
 * Turns a ring of eight fading lines: while the widget is shown, a timer moves step_ on every 100
 * ms and asks for a repaint, so one turn takes 0.8 s.
 */
#include "app/Spinner.h"

#include <QPainter>
#include <QTimer>

#include "app/Palette.h"

namespace {

constexpr int spokes = 8;

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(16, 16);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event) {
    timer_->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    // step_ is kept, so the ring goes on from the same position when shown again.
    timer_->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = qMin(width(), height()) / 2.0 - 1;
    QColor ink = Palette::label(Palette::appearanceOf(palette()));
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spoke at the current step is the darkest; the others fade behind it.
        const int age = (step_ - spoke + spokes) % spokes;
        // Adding spokes above keeps the age from going negative: step 1 and spoke 3 give 6.
        // Opacity falls from 0.85 at age 0 to about 0.26 at age 7.
        ink.setAlphaF(float(1.0 - age * 0.1) * 0.85f);
        painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(spoke * 360.0 / spokes);
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
        painter.restore();
    }
}
