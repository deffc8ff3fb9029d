#pragma once

#include <QByteArray>

// Writes all of `data` to a pipe or a socket, waiting while it is full. A peer that has gone
// away makes it return false; it never raises SIGPIPE.
bool writeAll(int fd, const QByteArray& data);

// Writes as much of `data` as the socket takes at once, never waiting: the number of bytes
// written (0 when it is full), or -1 when the peer has gone away. Never raises SIGPIPE.
qsizetype writeAvailable(int fd, const QByteArray& data);
