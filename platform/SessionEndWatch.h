#pragma once

#include <QObject>

// Tells the application that the desktop session or the system is ending it (log-out,
// shut-down, a termination request): it then has a short while to finish its work and no way
// to ask the user anything.
class SessionEndWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void ending();
};
