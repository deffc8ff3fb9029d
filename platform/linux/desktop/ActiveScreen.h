#pragma once

#include <QList>
#include <QRect>
#include <optional>

class QScreen;

// The screen that the user works on: the one holding the active window, as a card that asks
// about a meeting belongs where the user is looking, not on the primary screen of a desk of
// several. Rectangles are in the display's own pixels (X11 root coordinates).
namespace ActiveScreen {

// Index into `screens` of the screen holding the frame's centre; failing that, the one that
// most of the frame overlaps; nothing when the frame is on none of them.
std::optional<qsizetype> holding(const QRect& frame, const QList<QRect>& screens);

// The application's screen holding `frame`, else the primary screen (also when there is no
// frame, as on Wayland, where the compositor does not tell). Null without a screen at all.
QScreen* of(const std::optional<QRect>& frame);

}  // namespace ActiveScreen
