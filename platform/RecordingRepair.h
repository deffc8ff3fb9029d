#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// What the model needs to bring back a recording that a kill, crash, power cut or full disk
// cut off: whether its file holds anything a player can show, and a rewrite of it as a regular
// MP4. The recordings are written so that what reached the disk stays readable.
class RecordingRepair {
public:
    virtual ~RecordingRepair() = default;

    // Whether the file holds at least one complete piece of picture or sound. Reads the file:
    // call it off the window's thread.
    virtual bool holdsMedia(const QString& path) = 0;
    // Rewrites the file as a regular MP4 in place; throws PlatformError, and then the file stays
    // as it was.
    virtual QCoro::Task<void> repair(QString path) = 0;
    // Removes what an interrupted rewrite left in the recordings folder.
    virtual void removeLeftovers(const QString& folder) = 0;
};
