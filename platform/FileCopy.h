#pragma once

#include <QtGlobal>

class QFile;

// Appends the rest of `input` to `output`, `chunk` bytes at a time, inside the kernel where it
// can (no pass through this process's memory); both files must be open. Returns false with
// the failing file's error set when a read or write fails.
bool appendFile(QFile& input, QFile& output, qint64 chunk);
