#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <vector>

#include "platform/UpdateFixture.h"
#include "platform/linux/ArchiveInstallerImage.h"
#include "platform/linux/Ed25519ManifestSignature.h"
#include "platform/linux/LinuxApplicationBundles.h"

// The installer image from the release tool to the staged copy, and archives made to reach
// outside the mount point.

using namespace update_test;

namespace {

struct ToolRun {
    int status;
    QByteArray output;
};

ToolRun release(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(VORNIC_RELEASE_TOOL), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().trimmed()};
}

struct stat statusOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

}  // namespace

TEST(InstallerImage, ReleasedBundleComesOutOfItsImageSignedAndWhole) {
    QTemporaryDir work;
    const QString key = work.filePath("release.pem");
    const ToolRun keygen = release({"keygen", key});
    ASSERT_EQ(keygen.status, 0);
    const QString pin = QString::fromLatin1(keygen.output);
    EXPECT_EQ(statusOf(key).st_mode & 0777, 0600u);
    EXPECT_EQ(release({"keygen", key}).status, 1) << "an existing key is never overwritten";

    const QString built = work.filePath("build/Vornic Dededada.app");
    makeBundle(built, "1.2.10");
    EXPECT_EQ(release({"pack", built, work.path(), "--minimum", "1.0.0"}).status, 1)
        << "an unsigned bundle is not packed";
    ASSERT_EQ(release({"sign", built, key}).status, 0);
    EXPECT_EQ(release({"pack", built, work.path(), "--minimum", "1.3.0"}).status, 1)
        << "the minimum may not pass the version";
    const ToolRun pack = release({"pack", built, work.path(), "--minimum", "1.0.0"});
    ASSERT_EQ(pack.status, 0);

    const QString image = work.filePath("VornicRecorder-1.2.10-macos.dmg");
    QFile imageFile(image);
    ASSERT_TRUE(imageFile.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(pack.output).object();
    EXPECT_EQ(entry.value("current").toString(), "1.2.10");
    EXPECT_EQ(entry.value("minimum").toString(), "1.0.0");
    EXPECT_EQ(entry.value("sha256").toString(),
              QCryptographicHash::hash(imageFile.readAll(), QCryptographicHash::Sha256).toHex());

    ArchiveInstallerImage installer;
    const QString mount = work.filePath("mount");
    ASSERT_TRUE(installer.attach(image, mount));
    EXPECT_FALSE(installer.attach(image, mount)) << "the mount point is made by the attach";
    const QString inImage = mount + "/Vornic Dededada.app";
    EXPECT_EQ(statusOf(inImage + "/Contents/Info.json").st_mode & 0222, 0u) << "read-only";
    EXPECT_EQ(statusOf(inImage + "/Contents").st_mode & 0222, 0u) << "read-only";

    const QString stage = work.filePath("stage/Vornic Dededada.app");
    QDir().mkpath(work.filePath("stage"));
    ASSERT_TRUE(installer.copy(inImage, stage));
    EXPECT_FALSE(installer.copy(inImage, stage)) << "never over an existing bundle";

    // Modes and times as built, the link still a link.
    for (const char* relative :
         {"/Contents/MacOS/vornic-dededada", "/Contents/Resources/private",
          "/Contents/Resources/private/notes.txt", "/Contents/Resources/texts/readme.txt"}) {
        const struct stat original = statusOf(built + relative);
        const struct stat copied = statusOf(stage + relative);
        EXPECT_EQ(copied.st_mode, original.st_mode) << relative;
        EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec) << relative;
        EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec) << relative;
    }
    EXPECT_EQ(QFile::symLinkTarget(stage + "/Contents/Resources/info.json"),
              stage + "/Contents/Info.json");
    EXPECT_TRUE(S_ISLNK(statusOf(stage + "/Contents/Resources/info.json").st_mode));

    EXPECT_TRUE(Ed25519ManifestSignature(pin.toUpper()).verify(stage));
    const std::optional<BundleIdentity> identity = LinuxApplicationBundles().identity(stage);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->identifier, identifier);
    EXPECT_EQ(identity->shortVersion, "1.2.10");

    ASSERT_TRUE(installer.detach(mount));
    EXPECT_FALSE(QFileInfo::exists(mount));
    EXPECT_FALSE(installer.detach(mount)) << "nothing is attached there any more";
    EXPECT_TRUE(Ed25519ManifestSignature(pin).verify(stage)) << "the stage outlives the image";
}

TEST(InstallerImage, SameBundleGivesTheSameImage) {
    QTemporaryDir work;
    const QString bundle = work.filePath("Vornic Dededada.app");
    makeBundle(bundle, "1.0.0");
    ArchiveInstallerImage::pack(bundle, work.filePath("first.dmg"));
    ArchiveInstallerImage::pack(bundle, work.filePath("second.dmg"));
    QFile first(work.filePath("first.dmg"));
    QFile second(work.filePath("second.dmg"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), second.readAll());
}

TEST(InstallerImage, DamagedOrMissingImageIsNotAttached) {
    QTemporaryDir work;
    writeFile(work.filePath("damaged.dmg"), QByteArray("\x1f\x8b\x08 not really gzip", 20));
    ArchiveInstallerImage installer;
    for (const char* image : {"damaged.dmg", "missing.dmg"}) {
        EXPECT_FALSE(installer.attach(work.filePath(image), work.filePath("mount"))) << image;
        EXPECT_FALSE(QFileInfo::exists(work.filePath("mount"))) << image;
    }
}

// Archives that try to put something outside the mount point, or something that could
// reach out later.
namespace {

struct Item {
    QByteArray name;
    mode_t type = AE_IFREG;
    QByteArray data;
    QByteArray symlink;   // for AE_IFLNK
    QByteArray hardlink;  // makes the item a hard link to this name
};

void writeArchive(const QString& path, const std::vector<Item>& items) {
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    ASSERT_EQ(archive_write_open_filename(writer, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Item& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.constData());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, item.type == AE_IFDIR ? 0755 : 0644);
        if (item.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, item.symlink.constData());
        }
        if (!item.hardlink.isEmpty()) {
            archive_entry_set_hardlink(entry, item.hardlink.constData());
        }
        if (item.type == AE_IFCHR) {
            archive_entry_set_rdev(entry, makedev(1, 3));
        }
        archive_entry_set_size(entry, item.data.size());
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << item.name.constData();
        if (!item.data.isEmpty()) {
            archive_write_data(writer, item.data.constData(), size_t(item.data.size()));
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

struct Hostile {
    const char* name;
    // Given the folder beside the mount point that must stay as it is.
    std::function<std::vector<Item>(const QByteArray& sentinel)> items;
};

void PrintTo(const Hostile& hostile, std::ostream* out) {
    *out << hostile.name;
}

Item fileItem(const QByteArray& name, const QByteArray& data) {
    return {name, AE_IFREG, data, {}, {}};
}
Item symlinkItem(const QByteArray& name, const QByteArray& target) {
    return {name, AE_IFLNK, {}, target, {}};
}
Item hardLinkItem(const QByteArray& name, const QByteArray& target) {
    return {name, AE_IFREG, {}, {}, target};
}
Item specialItem(const QByteArray& name, mode_t type) {
    return {name, type, {}, {}, {}};
}

const Item bundleFile = fileItem("Vornic Dededada.app/Contents/Info.json", "{}");

class HostileImage : public ::testing::TestWithParam<Hostile> {};

}  // namespace

TEST_P(HostileImage, IsRefusedAndWritesNothingOutside) {
    QTemporaryDir work;
    const QString sentinel = work.filePath("sentinel");
    writeFile(sentinel + "/target.txt", "untouched");
    const QString image = work.filePath("hostile.dmg");
    writeArchive(image, GetParam().items(QFile::encodeName(sentinel)));
    const auto withImage = snapshot(work.path());

    ArchiveInstallerImage installer;
    EXPECT_FALSE(installer.attach(image, work.filePath("mount")));
    EXPECT_EQ(snapshot(work.path()), withImage) << "the mount point is gone, nothing else came";
    const QMap<QString, QByteArray> untouched{{"target.txt", "file:untouched"}};
    EXPECT_EQ(snapshot(sentinel), untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HostileImage,
    ::testing::Values(
        Hostile{"DotDot",
                [](const QByteArray&) {
                    return std::vector<Item>{bundleFile, fileItem("../sentinel/escaped", "x")};
                }},
        Hostile{"DotDotInside",
                [](const QByteArray&) {
                    return std::vector<Item>{
                        bundleFile, fileItem("Vornic Dededada.app/../../sentinel/escaped", "x")};
                }},
        Hostile{"Absolute",
                [](const QByteArray& sentinel) {
                    return std::vector<Item>{bundleFile, fileItem(sentinel + "/escaped", "x")};
                }},
        Hostile{"LinkUpThenThroughIt",
                [](const QByteArray&) {
                    return std::vector<Item>{bundleFile, symlinkItem("out", "../sentinel"),
                                             fileItem("out/escaped", "x")};
                }},
        Hostile{"AbsoluteLinkThenThroughIt",
                [](const QByteArray& sentinel) {
                    return std::vector<Item>{bundleFile, symlinkItem("out", sentinel),
                                             fileItem("out/escaped", "x")};
                }},
        // Each link alone names a place inside; followed through the first, the second
        // leads out.
        Hostile{"LinksThatLeadOutTogether",
                [](const QByteArray&) {
                    return std::vector<Item>{bundleFile, symlinkItem("here", "."),
                                             symlinkItem("out", "here/../sentinel")};
                }},
        Hostile{"FolderReplacedByLink",
                [](const QByteArray&) {
                    return std::vector<Item>{
                        bundleFile,
                        symlinkItem("Vornic Dededada.app", "Vornic Dededada.app/Contents")};
                }},
        Hostile{"HardLinkOutThenWrittenThrough",
                [](const QByteArray& sentinel) {
                    return std::vector<Item>{bundleFile,
                                             hardLinkItem("hard", sentinel + "/target.txt"),
                                             fileItem("hard", "overwritten")};
                }},
        Hostile{"HardLinkUp",
                [](const QByteArray&) {
                    return std::vector<Item>{bundleFile,
                                             hardLinkItem("hard", "../sentinel/target.txt")};
                }},
        Hostile{"Fifo",
                [](const QByteArray&) {
                    return std::vector<Item>{bundleFile, specialItem("pipe", AE_IFIFO)};
                }},
        Hostile{"Device",
                [](const QByteArray&) {
                    return std::vector<Item>{bundleFile, specialItem("null", AE_IFCHR)};
                }}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(InstallerImage, HardLinkToAFileOfTheImageIsKept) {
    QTemporaryDir work;
    const QString image = work.filePath("image.dmg");
    writeArchive(image, {bundleFile, hardLinkItem("Vornic Dededada.app/Contents/same.json",
                                                  "Vornic Dededada.app/Contents/Info.json")});
    ArchiveInstallerImage installer;
    ASSERT_TRUE(installer.attach(image, work.filePath("mount")));
    QFile same(work.filePath("mount/Vornic Dededada.app/Contents/same.json"));
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), "{}");
    EXPECT_TRUE(installer.detach(work.filePath("mount")));
}
