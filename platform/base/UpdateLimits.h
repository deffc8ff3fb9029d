#pragma once

#include <QtGlobal>

// How much an update may make us read, write and keep before its signature has been checked.
// A real release fits in each ten times over; past any of them the release is refused and
// everything written for it removed.
struct UpdateLimits {
    qint64 feedBytes = 0;      // the release feed's answer
    qint64 imageBytes = 0;     // the downloaded installer image
    qint64 unpackedBytes = 0;  // all files of the image together, unpacked
    int entries = 0;           // folders, files and links in the image
    int depth = 0;             // folders a path of the image may go down

    // The limits of this build (build settings, see platform/CMakeLists.txt).
    static UpdateLimits ofBuild();
};
