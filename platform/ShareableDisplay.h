#pragma once

#include <QString>
#include <QtGlobal>

// A connected display that can be recorded.
struct ShareableDisplay {
    quint32 displayID = 0;
    QString name;
    int width = 0;   // points
    int height = 0;  // points

    bool operator==(const ShareableDisplay&) const = default;
};
