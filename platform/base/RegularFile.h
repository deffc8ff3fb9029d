#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads a small file that arrives from outside the process's control (a folder the user can
// write to): only a regular file is read, and opening never waits (a FIFO named like a data
// file would otherwise hold the caller until a writer appears). Nothing for anything that is
// not a regular file; a PlatformError when the file cannot be read or is larger than `limit`.
// With `Links::refused`, a symbolic link at `path` is such an error too (ELOOP): it could point
// anywhere, so a file the application keeps for itself never is one.
enum class Links { followed, refused };
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit,
                                          Links links = Links::followed);
