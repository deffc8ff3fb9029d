#pragma once

#include <QWidget>

// The logo: a viewfinder's four corners around four level bars, in the brand colour, 32 x 32.
// Decoration only: it takes no focus, no mouse and has no accessible name.
class Mark : public QWidget {
    Q_OBJECT

public:
    explicit Mark(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
