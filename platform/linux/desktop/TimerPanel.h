#pragma once

#include <QWidget>

class QLabel;

// The 102 x 32 floating timer: a dark rounded plate with a red dot and the elapsed time.
// It stays on top, never takes focus and lets the mouse through.
class TimerPanel : public QWidget {
public:
    TimerPanel();

    void setText(const QString& text);
    QString text() const;
    // Moves it to the top right of that display; false when no such display is connected.
    bool placeOn(quint32 display);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};
