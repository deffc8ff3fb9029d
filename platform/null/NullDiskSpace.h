#pragma once

#include "platform/DiskSpace.h"

// A system that cannot say how much room is left: no floor is kept.
class NullDiskSpace : public DiskSpace {
public:
    std::optional<qint64> available(const QString&) override { return std::nullopt; }
};
