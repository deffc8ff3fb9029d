#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The free space of the volume that holds a folder.
class DiskSpace {
public:
    virtual ~DiskSpace() = default;

    // The bytes this user may still write on the volume of `folder` (of the nearest folder
    // above it that exists, for one not made yet); nothing when the system cannot say.
    virtual std::optional<qint64> available(const QString& folder) = 0;
};
