/*
 * Builds small MP4 files out of synthetic boxes and checks whether mp4HoldsMedia finds media in
 * them. The helpers give each box a true, cut-off or 64-bit size; the cases join them into byte
 * strings, which the parameterised test writes to a temporary file and reads back by path. A
 * separate test fills a folder with empty files and checks which names removeLeftovers deletes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/linux/capture/GstRecordingRepair.h"
#include "platform/linux/capture/Mp4Boxes.h"

// Whether a cut-off recording holds anything, read from its boxes alone.

namespace {

// The size field counts its own 8 header bytes: box("ftyp", 16) declares 24. The type must have
// four characters.
QByteArray box(const char* type, int payload) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(8 + payload), bytes.data());
    return bytes + QByteArray(type, 4) + QByteArray(payload, 'x');
}

// A box whose size runs past the end of the file: cut off while it was written.
QByteArray cutBox(const char* type, int declared, int written) {
    // The header keeps the full size while the bytes stop early: cutBox("mdat", 1000, 10) declares
    // 1008 and holds 18.
    return box(type, declared).left(8 + written);
}

// A 32-bit size of 1 means that the real size follows the type as 64 bits, so the header takes 16
// bytes: a payload of 100 declares 116.
QByteArray largeBox(const char* type, int payload) {
    QByteArray bytes(16, '\0');
    qToBigEndian<quint32>(1, bytes.data());
    memcpy(bytes.data() + 4, type, 4);
    qToBigEndian<quint64>(quint64(16 + payload), bytes.data() + 8);
    return bytes + QByteArray(payload, 'x');
}

struct BoxCase {
    const char* name;
    QByteArray bytes;
    bool holdsMedia;
};

}  // namespace

class Mp4Media : public ::testing::TestWithParam<BoxCase> {};

TEST_P(Mp4Media, IsFoundOnlyInCompleteBoxes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("recording.mp4");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    // Closing flushes the buffered bytes, which must be on disk before the path is read.
    file.close();
    EXPECT_EQ(mp4HoldsMedia(path), GetParam().holdsMedia) << GetParam().name;
}

const QByteArray head = box("ftyp", 16) + box("moov", 40);

INSTANTIATE_TEST_SUITE_P(
    Files, Mp4Media,
    ::testing::Values(
        BoxCase{"empty", QByteArray(), false}, BoxCase{"header only", box("ftyp", 16), false},
        BoxCase{"movie box without a fragment", head, false},
        BoxCase{"one fragment", head + box("moof", 30) + box("mdat", 1000), true},
        BoxCase{"fragment whose data is cut off", head + box("moof", 30) + cutBox("mdat", 1000, 10),
                false},
        BoxCase{"fragment box cut off", head + cutBox("moof", 30, 4), false},
        BoxCase{
            "complete fragment then a cut one",
            head + box("moof", 30) + box("mdat", 100) + box("moof", 30) + cutBox("mdat", 100, 3),
            true},
        BoxCase{"empty media data", head + box("moof", 30) + box("mdat", 0), false},
        BoxCase{"regular file, data first", box("ftyp", 16) + box("mdat", 500) + box("moov", 40),
                true},
        BoxCase{"regular file without its movie box", box("ftyp", 16) + box("mdat", 500), false},
        BoxCase{"64-bit sizes", head + largeBox("moof", 30) + largeBox("mdat", 100), true},
        BoxCase{"nonsense", QByteArray(64, '\xff'), false}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores here, and names must stay unique
        // after the replacement: "64-bit sizes" becomes "64_bit_sizes".
        std::string name = info.param.name;
        for (char& c : name) {
            if (!isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(RecordingRepair, RemovesOnlyTheHiddenCopiesARewriteLeaves) {
    QTemporaryDir dir;
    const QStringList names{
        ".Vornic_a.mp4.remux", "Vornic_a.mp4", ".hidden", "b.remux", ".remux", "notes.txt"};
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    GstRecordingRepair().removeLeftovers(dir.path());
    // Without QDir::Hidden the dot files would be missing from the list whether or not they were
    // removed.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{".hidden", ".remux", "Vornic_a.mp4", "b.remux", "notes.txt"}));
}
