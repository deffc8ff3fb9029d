#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

#include "platform/IndicatorSurface.h"

// Shows that a recording runs: the status item with its badge, and the timer panel on the
// recorded display, ticking once a second.
class RecordingIndicator : public QObject {
    Q_OBJECT

public:
    explicit RecordingIndicator(std::shared_ptr<IndicatorSurface> surface,
                                QObject* parent = nullptr);

    void update(std::optional<QDateTime> start, quint32 display, bool visible);

    // "hh:mm:ss" of the whole seconds from `start` to `now`; hours are not limited to two digits.
    static QString label(const QDateTime& start, const QDateTime& now);

    const QString& text() const { return text_; }
    bool ticking() const { return timer_ != nullptr; }

private:
    void tick();

    std::shared_ptr<IndicatorSurface> surface_;
    bool item_ = false;
    std::optional<QDateTime> start_;
    QPointer<QTimer> timer_;
    QString text_;
};
