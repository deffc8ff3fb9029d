#pragma once

#include "platform/RunningApplications.h"

// No way to see the session's applications: none are running as far as anyone can tell.
class NullRunningApplications : public RunningApplications {
public:
    QList<RunningApplication> runningApplications() override { return {}; }
    std::optional<RunningApplication> application(qint64) override { return std::nullopt; }
    QList<RunningApplication> applications(const QString&) override { return {}; }
};
