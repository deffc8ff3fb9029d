#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "platform/IndicatorSurface.h"

// Shows that a recording runs: the status item with its badge, and the elapsed time, ticking
// once a second, on the timer panel on another display than the recorded one, or in the status
// item's tooltip when there is no such display.
class RecordingIndicator : public QObject {
    Q_OBJECT

public:
    explicit RecordingIndicator(std::shared_ptr<IndicatorSurface> surface,
                                QObject* parent = nullptr);

    void update(std::optional<QDateTime> start, quint32 display, bool visible);

    // "hh:mm:ss" of the whole seconds from `start` to `now`; hours are not limited to two digits.
    static QString label(const QDateTime& start, const QDateTime& now);

    // The first of `displays` that is not `recorded`; none when `recorded` is not among them.
    static std::optional<quint32> displayBeside(const QList<quint32>& displays, quint32 recorded);

    const QString& text() const { return text_; }
    bool ticking() const { return timer_ != nullptr; }

private:
    void tick();

    std::shared_ptr<IndicatorSurface> surface_;
    bool item_ = false;
    std::optional<QDateTime> start_;
    std::optional<quint32> panelDisplay_;  // where the panel shows, none while it is hidden
    QPointer<QTimer> timer_;
    QString text_;
};
