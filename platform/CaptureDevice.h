#pragma once

#include <QList>
#include <QString>

// An audio input device: `uniqueID` is stable across runs, `localizedName` is for people.
struct CaptureDevice {
    QString uniqueID;
    QString localizedName;

    bool operator==(const CaptureDevice&) const = default;
};
