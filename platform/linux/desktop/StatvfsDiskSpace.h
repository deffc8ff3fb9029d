#pragma once

#include "platform/DiskSpace.h"

// The volume's free blocks for unprivileged users, from statvfs(3).
class StatvfsDiskSpace : public DiskSpace {
public:
    std::optional<qint64> available(const QString& folder) override;
};
