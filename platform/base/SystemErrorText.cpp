/*
 * Turns errno values into sentences for the user and wraps a failed QFileDevice operation in a
 * PlatformError. The error number is corrected first where Qt knows more than errno, so the code
 * and the sentence come from the same cause.
 */
#include "platform/base/SystemErrorText.h"

#include <QFileDevice>
#include <QFileInfo>
#include <cerrno>

QString systemErrorText(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("На диске недостаточно места.");
        case ENOENT:
        case ENOTDIR:
            return QStringLiteral("Файл не найден.");
        case EACCES:
        case EPERM:
            return QStringLiteral("Нет прав на доступ к файлу.");
        case EROFS:
            return QStringLiteral("Диск доступен только для чтения.");
        case EIO:
            return QStringLiteral("Диск не смог прочитать или записать данные.");
        case EFBIG:
            return QStringLiteral("Файл слишком велик.");
        case EISDIR:
            return QStringLiteral("Вместо файла указана папка.");
        default:
            return QStringLiteral("Не удалось прочитать или записать файл.");
    }
}

// Call it before anything else can change the device's error, since file.error() and
// file.errorString() are read here.
PlatformError fileError(const QFileDevice& file, int errorNumber) {
    int known = errorNumber;
    // Qt finds a folder itself after a successful open(2), and reports a full disk as its own
    // kind of error: errno says nothing then.
    if (!file.fileName().isEmpty() && QFileInfo(file.fileName()).isDir()) {
        // Wins over whatever errno was passed.
        known = EISDIR;
    } else if (known == 0 && file.error() == QFileDevice::ResourceError) {
        // Only when errno is unknown: a real number such as EIO is kept.
        known = ENOSPC;
    }
    const QString detail = file.fileName().isEmpty() ? file.errorString()
                                                     : file.errorString() + QStringLiteral(" (") +
                                                           file.fileName() + QLatin1Char(')');
    // With no number at all, the code is Qt's error kind and systemErrorText(0) gives the general
    // sentence.
    return PlatformError(QStringLiteral("file"), known != 0 ? known : int(file.error()),
                         systemErrorText(known), detail);
}
