#pragma once

#include <QString>

#include "platform/base/PlatformError.h"

class QFileDevice;

// The sentence shown to the user for the system error number (errno) of a failed file
// operation; a general sentence for the numbers without one of their own.
QString systemErrorText(int errorNumber);

// The error of a file operation that has just failed on `file`: domain "file", the Russian
// sentence as its description, Qt's own text and the file's name as its detail. `errorNumber` is
// errno read right after the failing call, 0 when unknown: the code is that number, or Qt's kind
// of error without one. A name that turns out to be a folder, and Qt's "resource" error (a full
// disk), are told without the number.
PlatformError fileError(const QFileDevice& file, int errorNumber);
