/*
 * Checks the sentence for each error number, then the errors built from files that really fail: a
 * missing one, a folder and a full device. Each real case clears errno, provokes the failure and
 * passes errno to fileError() straight away, before another call can overwrite it.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "platform/base/SystemErrorText.h"

// The sentences of failed file operations, and the errors built for real failures.

TEST(SystemErrorText, CommonErrorNumbersHaveTheirOwnSentence) {
    // Related numbers share a sentence, as ENOSPC and EDQUOT do. EBADF and 0 both get the general
    // one.
    const struct {
        int errorNumber;
        const char* text;
    } cases[] = {
        {ENOSPC, "На диске недостаточно места."},
        {EDQUOT, "На диске недостаточно места."},
        {ENOENT, "Файл не найден."},
        {ENOTDIR, "Файл не найден."},
        {EACCES, "Нет прав на доступ к файлу."},
        {EPERM, "Нет прав на доступ к файлу."},
        {EROFS, "Диск доступен только для чтения."},
        {EISDIR, "Вместо файла указана папка."},
        {EIO, "Диск не смог прочитать или записать данные."},
        {EFBIG, "Файл слишком велик."},
        {EBADF, "Не удалось прочитать или записать файл."},
        {0, "Не удалось прочитать или записать файл."},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(systemErrorText(each.errorNumber), each.text) << "errno " << each.errorNumber;
    }
}

TEST(SystemErrorText, FileErrorOfAMissingFile) {
    QTemporaryDir folder;
    QFile file(folder.filePath("absent.mp4"));
    // Cleared so that a number left by an earlier call cannot pass for the cause of this failure.
    errno = 0;
    ASSERT_FALSE(file.open(QIODevice::ReadOnly));
    const PlatformError error = fileError(file, errno);
    EXPECT_EQ(error.domain(), "file");
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.description(), "Файл не найден.");
    EXPECT_TRUE(error.detail().contains(file.errorString()));
    EXPECT_TRUE(error.detail().contains(file.fileName()));
}

// Qt finds the folder itself after opening it: errno says nothing then.
TEST(SystemErrorText, FileErrorOfAFolder) {
    QTemporaryDir folder;
    QFile file(folder.path());
    errno = 0;
    ASSERT_FALSE(file.open(QIODevice::ReadOnly));
    const PlatformError error = fileError(file, errno);
    // The code has to be EISDIR whatever errno held, so it cannot simply be the number passed in.
    EXPECT_EQ(error.code(), EISDIR);
    EXPECT_EQ(error.description(), "Вместо файла указана папка.");
}

TEST(SystemErrorText, FileErrorOfAFullDisk) {
    // This Linux device opens normally and fails every write with ENOSPC, so no real disk has to
    // be filled.
    QFile file(QStringLiteral("/dev/full"));
    // With buffering, write() would accept the bytes and the failure would show only at the flush.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    errno = 0;
    // Covers both a short count and the -1 of a failed write.
    ASSERT_LT(file.write(QByteArray(4096, 'x')), 4096);
    const PlatformError error = fileError(file, errno);
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_EQ(error.description(), "На диске недостаточно места.");
    // Qt's own kind of error tells a full disk when errno is gone.
    EXPECT_EQ(fileError(file, 0).description(), "На диске недостаточно места.") << file.error();
}
