#pragma once

#include "platform/RecordingRepair.h"

// Nothing that can read or rewrite a recording: a file that is not empty is taken to hold what
// was written, and a rewrite always fails, which leaves the file as it stands.
class NullRecordingRepair : public RecordingRepair {
public:
    bool holdsMedia(const QString& path) override;
    QCoro::Task<void> repair(QString path) override;
    void removeLeftovers(const QString&) override {}
};
