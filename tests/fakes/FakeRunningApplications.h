/*
 * Answers every lookup by scanning one list, so a test changes what is running by editing `list`.
 */
#pragma once

#include "platform/RunningApplications.h"

// The applications the test lists, in its order.
class FakeRunningApplications : public RunningApplications {
public:
    QList<RunningApplication> runningApplications() override { return list; }

    std::optional<RunningApplication> application(qint64 processID) override {
        for (const RunningApplication& application : list) {
            if (application.processID == processID) {
                // The first match wins if two entries share a process number.
                return application;
            }
        }
        return std::nullopt;
    }

    QList<RunningApplication> applications(const QString& bundleID) override {
        QList<RunningApplication> found;
        for (const RunningApplication& application : list) {
            // Case is ignored, so "org.Example.App" finds "org.example.app"; several matches keep
            // the list's order.
            if (application.bundleID.compare(bundleID, Qt::CaseInsensitive) == 0) {
                found.append(application);
            }
        }
        return found;
    }

    QList<RunningApplication> list;
};
