#pragma once

#include <QString>

// The desktop's notices outside the application's windows.
class Notifications {
public:
    virtual ~Notifications() = default;

    // Shows `body` under `summary` for a while; nothing where the desktop has no place for it.
    virtual void show(const QString& summary, const QString& body) = 0;
};
