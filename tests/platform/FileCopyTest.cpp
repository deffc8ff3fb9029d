#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "platform/FileCopy.h"

// Appending one file to another, within one file system (copied inside the kernel) and across
// two (where the kernel refuses and the bytes pass through memory).

namespace {

struct CopyCase {
    const char* name;
    const char* sourceFolder;  // "" is the target's own folder
};

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

}  // namespace

class AppendFile : public ::testing::TestWithParam<CopyCase> {};

TEST_P(AppendFile, KeepsWhatIsAroundTheCopiedBytes) {
    QTemporaryDir target;
    const QString folder = *GetParam().sourceFolder ? GetParam().sourceFolder : target.path();
    QTemporaryDir source(folder + QStringLiteral("/vornic-copy-XXXXXX"));
    if (!source.isValid()) {
        GTEST_SKIP() << "no folder at " << folder.toStdString();
    }
    // Neither a multiple of the chunk nor of a page, and read from an offset.
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 4100);
    QFile input(source.filePath("input"));
    ASSERT_TRUE(input.open(QIODevice::ReadWrite));
    ASSERT_EQ(input.write(content), content.size());
    ASSERT_TRUE(input.seek(100));

    QFile output(target.filePath("output"));
    ASSERT_TRUE(output.open(QIODevice::WriteOnly));
    output.write("head;");
    ASSERT_TRUE(appendFile(input, output, 1024 * 1024));
    output.write(";tail");
    output.close();

    QFile written(output.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == "head;" + content.mid(100) + ";tail");
    EXPECT_TRUE(input.atEnd());
}

INSTANTIATE_TEST_SUITE_P(Folders, AppendFile,
                         ::testing::Values(CopyCase{"sameFileSystem", ""},
                                           CopyCase{"fromMemoryFileSystem", "/dev/shm"}),
                         [](const auto& info) { return std::string(info.param.name); });
