/*
 * Builds the error from a number that surely has a system description: zero, negative and unknown
 * numbers become EIO first, so the text is not made from a null pointer.
 */
#include "platform/linux/update/PosixError.h"

#include <cerrno>
#include <cstring>

#include "platform/base/SystemErrorText.h"

PlatformError posixError(int errorNumber, const QString& what) {
    const int known =
        errorNumber > 0 && ::strerrordesc_np(errorNumber) != nullptr ? errorNumber : EIO;
    const QString text = QString::fromLocal8Bit(::strerrordesc_np(known));
    return PlatformError(QStringLiteral("posix"), known, systemErrorText(known),
                         what.isEmpty() ? text : text + QStringLiteral(" (") + what + u')');
}
