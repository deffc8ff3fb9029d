#pragma once

#include <QFrame>

// A panel-coloured rounded plate behind a group of controls, outlined or not.
class Card : public QFrame {
    Q_OBJECT

public:
    Card(int radius, bool outlined, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int radius_;
    bool outlined_;
};
