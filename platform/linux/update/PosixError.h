#pragma once

#include <QString>

#include "platform/base/PlatformError.h"

// The error of a system call that has just failed: domain "posix", the error number as its
// code, the sentence for that number as its description, and the system's own text with what
// was being done as its detail. A number the system does not know (or none) counts as an
// input/output error.
PlatformError posixError(int errorNumber, const QString& what);
