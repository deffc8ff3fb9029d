#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include "platform/SleepWatch.h"

// The sleep as systemd-logind tells it on the system bus (PrepareForSleep), held back with a
// delay inhibitor whose descriptor is kept until `release`.
class LogindSleepWatch : public SleepWatch {
    Q_OBJECT

public:
    explicit LogindSleepWatch(QDBusConnection bus = QDBusConnection::systemBus(),
                              QObject* parent = nullptr);

    void hold() override;
    void release() override;
    bool holding() const override { return inhibitor_.isValid(); }

private slots:
    void prepareForSleep(bool start);

private:
    QDBusConnection bus_;
    QDBusUnixFileDescriptor inhibitor_;
    bool asking_ = false;
    bool wanted_ = false;
};
