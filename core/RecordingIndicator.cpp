#include "core/RecordingIndicator.h"

namespace {

const QString recordingToolTip = QStringLiteral("Vornic Dededada — идёт запись");

}  // namespace

RecordingIndicator::RecordingIndicator(std::shared_ptr<IndicatorSurface> surface, QObject* parent)
    : QObject(parent), surface_(std::move(surface)) {}

void RecordingIndicator::update(std::optional<QDateTime> start, quint32 display, bool visible) {
    delete timer_;
    start_ = start;
    panelDisplay_.reset();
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
    surface_->setStatusToolTip(recordingToolTip);
    if (!visible) {
        surface_->hidePanel();
        return;
    }
    // This desktop cannot keep a window out of a screen capture: the panel goes on a display
    // that is not recorded, and without one the status item's tooltip carries the time.
    panelDisplay_ = displayBeside(surface_->panelDisplays(), display);
    if (!panelDisplay_) {
        surface_->hidePanel();
    }
    tick();
    if (panelDisplay_) {
        surface_->showPanel(*panelDisplay_);
    }
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &RecordingIndicator::tick);
    timer_->start();
}

std::optional<quint32> RecordingIndicator::displayBeside(const QList<quint32>& displays,
                                                         quint32 recorded) {
    // When the recorded display is not among them, any of them may be the one recorded.
    if (!displays.contains(recorded)) {
        return std::nullopt;
    }
    for (quint32 display : displays) {
        if (display != recorded) {
            return display;
        }
    }
    return std::nullopt;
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
    if (panelDisplay_) {
        surface_->setPanelText(text_);
    } else {
        surface_->setStatusToolTip(recordingToolTip + QStringLiteral(" · ") + text_);
    }
}
