#pragma once

#include <QString>

// The account's transcription allowance, in milliseconds.
struct Quota {
    QString plan;
    qint64 left = 0;
    qint64 total = 0;

    bool operator==(const Quota&) const = default;
};
