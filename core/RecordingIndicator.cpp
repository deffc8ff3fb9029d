#include "core/RecordingIndicator.h"

RecordingIndicator::RecordingIndicator(std::shared_ptr<IndicatorSurface> surface, QObject* parent)
    : QObject(parent), surface_(std::move(surface)) {}

void RecordingIndicator::update(std::optional<QDateTime> start, quint32 display, bool visible) {
    delete timer_;
    start_ = start;
    if (!start) {
        surface_->hidePanel();
        if (item_) {
            surface_->removeStatusItem();
            surface_->setBadge(QString());
            item_ = false;
        }
        return;
    }
    if (!item_) {
        surface_->showStatusItem();
        surface_->setBadge(QStringLiteral("REC"));
        item_ = true;
    }
    if (!visible) {
        surface_->hidePanel();
        return;
    }
    tick();
    surface_->showPanel(display);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &RecordingIndicator::tick);
    timer_->start();
}

QString RecordingIndicator::label(const QDateTime& start, const QDateTime& now) {
    const qint64 seconds = std::max<qint64>(0, start.msecsTo(now) / 1000);
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60,
                             seconds % 60);
}

void RecordingIndicator::tick() {
    if (!start_) {
        return;
    }
    text_ = label(*start_, QDateTime::currentDateTimeUtc());
    surface_->setPanelText(text_);
}
