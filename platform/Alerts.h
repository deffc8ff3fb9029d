#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// A modal warning with buttons in a fixed order.
struct Alert {
    QString message;
    QString informative;
    QStringList buttons;
    int escapeButton = -1;  // the button that the Escape key presses, -1 for none
};

class Alerts {
public:
    virtual ~Alerts() = default;

    // The index of the pressed button, -1 when the alert was closed otherwise.
    virtual QCoro::Task<int> run(Alert alert) = 0;
};
