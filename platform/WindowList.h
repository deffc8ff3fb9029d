#pragma once

#include <QList>
#include <QString>
#include <optional>

// One top-level window of the desktop. Each field is missing when it could not be read.
struct WindowRecord {
    std::optional<qint64> layer;  // 0 for ordinary application windows
    std::optional<qint64> ownerPID;
    std::optional<QString> name;  // the title

    bool operator==(const WindowRecord&) const = default;
};

// The windows of the desktop, on and off screen, desktop elements left out, front to back as
// the desktop lists them. Safe to call from any thread.
class WindowList {
public:
    virtual ~WindowList() = default;

    virtual QList<WindowRecord> windows() = 0;
};
