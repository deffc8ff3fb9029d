#pragma once

#include <QByteArray>

// Writes all of `data` to a pipe or a socket, waiting while it is full. A peer that has gone
// away makes it return false; it never raises SIGPIPE.
bool writeAll(int fd, const QByteArray& data);
