#pragma once

#include <QString>

// Whether an MP4 file holds media a player can read: a complete movie box with a complete
// media-data box (a regular file), or at least one complete fragment (a movie-fragment box
// followed by its complete media data). A file cut off in the middle of a box counts only what
// came before it.
bool mp4HoldsMedia(const QString& path);
