#pragma once

#include <QWidget>

// The name of a display shown in the middle of that display for a moment: a floating,
// click-through panel 300 × 66 on a black rounded plate, that takes no focus.
class DisplayLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int lifetimeMs = 2000;

    // Shown centred on `frame` (a display's area of the desktop); closes itself after
    // `lifetimeMs` and is then deleted.
    DisplayLabel(const QString& name, const QRect& frame);

    const QString& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
};
