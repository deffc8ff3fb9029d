#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// The connected displays as people know them: their names and their sizes in pixels.
class Screens {
public:
    virtual ~Screens() = default;

    // The display's name, nothing when no connected screen has that identifier.
    virtual std::optional<QString> localizedName(quint32 displayID) = 0;
    // The display's size in pixels in its current mode; empty when the display is unknown.
    virtual QSize pixelSize(quint32 displayID) = 0;
    // The display's area of the desktop, in the windows' coordinates; empty when unknown.
    virtual QRect frame(quint32 displayID) = 0;
    // The display that holds the desktop's main area; 0 when there is none.
    virtual quint32 mainDisplayID() = 0;
};
