#pragma once

#include "platform/RecordingRepair.h"

// Brings back cut-off recordings written by the capture back end (fragmented MP4): the file is
// checked box by box and remuxed into a regular MP4 the way a clean stop does it.
class GstRecordingRepair : public RecordingRepair {
public:
    bool holdsMedia(const QString& path) override;
    QCoro::Task<void> repair(QString path) override;
    void removeLeftovers(const QString& folder) override;
};
