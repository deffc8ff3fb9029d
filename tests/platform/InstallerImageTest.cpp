/*
 * Takes application bundles through signing, packing, attaching, copying and detaching, and checks
 * the files on disk after the steps that matter. Most of the flow runs the real release tool as a
 * process and hands its image to the installer in this process. A second group writes archives by
 * hand with libarchive and expects the attach to refuse them and leave the work folder as it was.
 * The rest covers repeatable packing, hard links, sweeping up old mount points and removing very
 * deep trees. Every test works in temporary folders of its own, so none depends on another having
 * run.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <vector>

#include "platform/UpdateFixture.h"
#include "platform/linux/update/ArchiveInstallerImage.h"
#include "platform/linux/update/Ed25519ManifestSignature.h"
#include "platform/linux/update/FileTree.h"
#include "platform/linux/update/LinuxApplicationBundles.h"

// The installer image from the release tool to the staged copy, and archives made to reach
// outside the mount point.

using namespace update_test;

namespace {

struct ToolRun {
    int status;
    QByteArray output;
};

// Runs the release tool to its end and returns its exit code with its standard output. A tool that
// does not start, crashes or takes over a minute gives -1, so a test that expects the refusal code
// 1 cannot pass by accident.
ToolRun release(const QStringList& arguments) {
    QProcess process;
    // The output is read as a pin or as JSON, so messages on the error channel must not be mixed
    // in.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(VORNIC_RELEASE_TOOL), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}};
    }
    // Trimming drops the final line break, so that the printed pin can be passed back as an
    // argument.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().trimmed()};
}

struct stat statusOf(const QString& path) {
    // lstat describes a link itself, where stat would describe its target and the link check
    // further down would fail. If the call fails, the test is marked as failed and a zeroed status
    // is returned. EXPECT is used because ASSERT cannot stand in a function that returns a value.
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
    // Only the owner may read or write the private key.
    EXPECT_EQ(statusOf(key).st_mode & 0777, 0600u);
    EXPECT_EQ(release({"keygen", key}).status, 1) << "an existing key is never overwritten";

    const QString built = work.filePath("build/Vornic Dededada.app");
    makeBundle(built, "1.2.10");
    EXPECT_EQ(release({"pack", built, work.path(), "--minimum", "1.0.0", "--pin", pin}).status, 1)
        << "an unsigned bundle is not packed";
    ASSERT_EQ(release({"sign", built, key}).status, 0);
    EXPECT_EQ(release({"pack", built, work.path(), "--minimum", "1.3.0", "--pin", pin}).status, 1)
        << "the minimum may not pass the version";
    // Brings a valid pin that belongs to a different key, so the signature is intact and only the
    // pin is wrong.
    const SignedBundle other;
    EXPECT_EQ(
        release({"pack", built, work.path(), "--minimum", "1.0.0", "--pin", other.pin}).status, 1)
        << "a bundle is checked against the pin the installed builds carry, not its own key";
    const ToolRun pack = release({"pack", built, work.path(), "--minimum", "1.0.0", "--pin", pin});
    ASSERT_EQ(pack.status, 0);

    const QString image = work.filePath("VornicRecorder-1.2.10-macos.dmg");
    QFile imageFile(image);
    ASSERT_TRUE(imageFile.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(pack.output).object();
    EXPECT_EQ(entry.value("current").toString(), "1.2.10");
    EXPECT_EQ(entry.value("minimum").toString(), "1.0.0");
    // The digest in the printed entry must be that of the image file as it lies on disk.
    EXPECT_EQ(entry.value("sha256").toString(),
              QCryptographicHash::hash(imageFile.readAll(), QCryptographicHash::Sha256).toHex());

    ArchiveInstallerImage installer;
    const QString mount = work.filePath("mount");
    ASSERT_TRUE(installer.attach(image, mount));
    EXPECT_FALSE(installer.attach(image, mount)) << "the mount point is made by the attach";
    const QString inImage = mount + "/Vornic Dededada.app";
    // The mask 0222 covers the write bits of owner, group and others; none may be set.
    EXPECT_EQ(statusOf(inImage + "/Contents/Info.json").st_mode & 0222, 0u) << "read-only";
    EXPECT_EQ(statusOf(inImage + "/Contents").st_mode & 0222, 0u) << "read-only";

    const QString stage = work.filePath("stage/Vornic Dededada.app");
    // Only the parent folder is made here. The bundle's own folder must not exist yet, because the
    // copy refuses an existing one, as the second call shows.
    QDir().mkpath(work.filePath("stage"));
    ASSERT_TRUE(installer.copy(inImage, stage));
    EXPECT_FALSE(installer.copy(inImage, stage)) << "never over an existing bundle";

    // Times as built, modes ours (folders and programs 0755, other files 0644, whatever the
    // archive said), the link still a link.
    const std::vector<std::pair<const char*, mode_t>> modes{
        {"", S_IFDIR | 0755},
        {"/Contents/MacOS/vornic-dededada", S_IFREG | 0755},
        {"/Contents/Resources/private", S_IFDIR | 0755},
        {"/Contents/Resources/private/notes.txt", S_IFREG | 0644},
        {"/Contents/Resources/texts/readme.txt", S_IFREG | 0644}};
    // The whole st_mode is compared, so a wrong file type fails as well as wrong permissions.
    // Times are compared to the nanosecond.
    for (const auto& [relative, mode] : modes) {
        const struct stat original = statusOf(built + relative);
        const struct stat copied = statusOf(stage + relative);
        EXPECT_EQ(copied.st_mode, mode) << relative;
        EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec) << relative;
        EXPECT_EQ(copied.st_mtim.tv_nsec, original.st_mtim.tv_nsec) << relative;
    }
    // Qt resolves the target against the folder of the link. The result must therefore lie in the
    // stage, not in the image, which is soon detached.
    EXPECT_EQ(QFile::symLinkTarget(stage + "/Contents/Resources/info.json"),
              stage + "/Contents/Info.json");
    EXPECT_TRUE(S_ISLNK(statusOf(stage + "/Contents/Resources/info.json").st_mode));

    // The pin in capitals must verify just like the pin as the tool printed it, which is used
    // again at the end.
    EXPECT_TRUE(Ed25519ManifestSignature(pin.toUpper()).verify(stage));
    const std::optional<BundleIdentity> identity =
        LinuxApplicationBundles(update_test::identifier).identity(stage);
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
    // Both images come from one unchanged bundle, so a differing byte could only come from the
    // packing, for example from the current time written into a header.
    ArchiveInstallerImage::pack(bundle, work.filePath("first.dmg"));
    ArchiveInstallerImage::pack(bundle, work.filePath("second.dmg"));
    QFile first(work.filePath("first.dmg"));
    QFile second(work.filePath("second.dmg"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), second.readAll());
}

TEST(InstallerImage, DamagedOrMissingImageIsNotAttached) {
    QTemporaryDir work;
    // Starts like a gzip file and then holds plain text, so the damage shows only when the data is
    // unpacked. The length of 20 takes in the closing zero byte of the literal.
    writeFile(work.filePath("damaged.dmg"), QByteArray("\x1f\x8b\x08 not really gzip", 20));
    ArchiveInstallerImage installer;
    for (const char* image : {"damaged.dmg", "missing.dmg"}) {
        EXPECT_FALSE(installer.attach(work.filePath(image), work.filePath("mount"))) << image;
        // A failed attach must also take its mount point away. Otherwise the next image in the
        // loop would be refused merely because the folder exists.
        EXPECT_FALSE(QFileInfo::exists(work.filePath("mount"))) << image;
    }
}

// Archives that try to put something outside the mount point, or something that could
// reach out later.
namespace {

// One entry of a handmade archive. The fields are written out as they are, with no check that they
// make sense together, since the tests need entries that an ordinary packer would not produce.
struct Item {
    QByteArray name;
    mode_t type = AE_IFREG;
    QByteArray data;
    QByteArray symlink;   // for AE_IFLNK
    QByteArray hardlink;  // makes the item a hard link to this name
};

// Writes the items in the order given, which matters to the cases where a later entry goes through
// an earlier link. It returns nothing because the ASSERT macros require that.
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
        // A hard link keeps the type of a regular file; it is the link name that makes it one.
        if (!item.hardlink.isEmpty()) {
            archive_entry_set_hardlink(entry, item.hardlink.constData());
        }
        if (item.type == AE_IFCHR) {
            // Numbers 1 and 3 are those of /dev/null on Linux.
            archive_entry_set_rdev(entry, makedev(1, 3));
        }
        // The size belongs to the header, so it must be set before the header is written, and the
        // data can only follow after that.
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

// One case of the parameterised test. The items are made by a function because the path of the
// sentinel is known only once the test has its temporary folder.
struct Hostile {
    const char* name;
    // Given the folder beside the mount point that must stay as it is.
    std::function<std::vector<Item>(const QByteArray& sentinel)> items;
    // The installer's limits, the build's unless a case needs smaller ones.
    UpdateLimits limits = UpdateLimits::ofBuild();
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of the
// raw bytes of the struct.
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

// Ends with a slash, so that names can be appended directly. It must stay above bundleFile, which
// is built from it when the program starts.
const QByteArray app = "Vornic Dededada.app/";
// Each hostile archive begins with this harmless file, so a refusal cannot be put down to an image
// without a bundle.
const Item bundleFile = fileItem(app + "Contents/Info.json", "{}");

// Starts from the build's limits and lets the case change what it needs, so the other limits stay
// as they are in use.
UpdateLimits limited(const std::function<void(UpdateLimits&)>& change) {
    UpdateLimits limits = UpdateLimits::ofBuild();
    change(limits);
    return limits;
}

// A path `levels` folders deep below the bundle, each named with `width` letters.
QByteArray deepPath(int levels, int width) {
    QByteArray path = app;
    for (int level = 0; level < levels; ++level) {
        // The letter follows the level and starts again at 'a' after 26. For example, deepPath(2,
        // 3) gives "Vornic Dededada.app/aaa/bbb/end".
        path += QByteArray(width, char('a' + level % 26)) + '/';
    }
    return path + "end";
}

class HostileImage : public ::testing::TestWithParam<Hostile> {};

}  // namespace

// The sentinel folder and the mount point share one parent, so a path that climbs out of the mount
// can reach the sentinel. The attach must fail, and the state of the whole work folder must equal
// the one recorded before it.
TEST_P(HostileImage, IsRefusedAndWritesNothingOutside) {
    QTemporaryDir work;
    const QString sentinel = work.filePath("sentinel");
    writeFile(sentinel + "/target.txt", "untouched");
    const QString image = work.filePath("hostile.dmg");
    writeArchive(image, GetParam().items(QFile::encodeName(sentinel)));
    // Taken after the image is written, so the image itself is in both snapshots and does not
    // count as a change.
    const auto withImage = snapshot(work.path());

    ArchiveInstallerImage installer(GetParam().limits);
    EXPECT_FALSE(installer.attach(image, work.filePath("mount")));
    EXPECT_EQ(snapshot(work.path()), withImage) << "the mount point is gone, nothing else came";
    // States the expected content outright, so this check does not lean on the earlier snapshot.
    const QMap<QString, QByteArray> untouched{{"target.txt", "file:untouched"}};
    EXPECT_EQ(snapshot(sentinel), untouched);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HostileImage,
    ::testing::Values(
        Hostile{
            "DotDot",
            [](const QByteArray&) {
                // The first ".." leaves the bundle and the second leaves the mount point, which
                // ends in the sentinel folder.
                return std::vector<Item>{bundleFile, fileItem(app + "../../sentinel/escaped", "x")};
            }},
        Hostile{"DotDotAtTheTop",
                [](const QByteArray&) {
                    // This name starts at the mount point itself, so a single ".." is enough to
                    // leave it.
                    return std::vector<Item>{bundleFile, fileItem("../sentinel/escaped", "x")};
                }},
        Hostile{"Absolute",
                [](const QByteArray& sentinel) {
                    return std::vector<Item>{bundleFile, fileItem(sentinel + "/escaped", "x")};
                }},
        Hostile{"LinkUpThenThroughIt",
                [](const QByteArray&) {
                    // The link lies in the bundle, so its target climbs two folders to the
                    // sentinel. The next entry has a name without "..", and would escape only if
                    // the link were followed while writing.
                    return std::vector<Item>{bundleFile, symlinkItem(app + "out", "../../sentinel"),
                                             fileItem(app + "out/escaped", "x")};
                }},
        Hostile{"AbsoluteLinkThenThroughIt",
                [](const QByteArray& sentinel) {
                    // The same two steps with a full path as the target, which a check for ".."
                    // alone would let through.
                    return std::vector<Item>{bundleFile, symlinkItem(app + "out", sentinel),
                                             fileItem(app + "out/escaped", "x")};
                }},
        // Each link alone names a place inside; followed through the first, the second
        // leads out.
        Hostile{"LinksThatLeadOutTogether",
                [](const QByteArray&) {
                    // Read as text, "here/.." cancels out and the target is "sentinel" inside the
                    // mount point. But "here" leads back to the bundle, so the system climbs twice
                    // from there and arrives at the real sentinel. No file is written through the
                    // link; the link alone must be enough for a refusal.
                    return std::vector<Item>{bundleFile, symlinkItem(app + "here", "."),
                                             symlinkItem(app + "out", "here/../../sentinel")};
                }},
        Hostile{"FolderReplacedByLink",
                [](const QByteArray&) {
                    // The first entry has already made a folder of this name. The link would take
                    // its place and point below itself.
                    return std::vector<Item>{
                        bundleFile,
                        symlinkItem("Vornic Dededada.app", "Vornic Dededada.app/Contents")};
                }},
        Hostile{"HardLinkOutThenWrittenThrough",
                [](const QByteArray& sentinel) {
                    // Once linked, both names share one file. Opening "hard" and writing to it in
                    // place would change target.txt, which the content check on the sentinel would
                    // show.
                    return std::vector<Item>{bundleFile,
                                             hardLinkItem(app + "hard", sentinel + "/target.txt"),
                                             fileItem(app + "hard", "overwritten")};
                }},
        Hostile{"HardLinkUp",
                [](const QByteArray&) {
                    // The target of a hard link is counted from the top of the archive, not from
                    // the folder of the entry, so one ".." leaves the mount point here.
                    return std::vector<Item>{bundleFile,
                                             hardLinkItem(app + "hard", "../sentinel/target.txt")};
                }},
        Hostile{"Fifo",
                [](const QByteArray&) {
                    // Making a pipe needs no special rights, so the system would not stop it.
                    // Whoever opened it for reading later would wait for a writer.
                    return std::vector<Item>{bundleFile, specialItem(app + "pipe", AE_IFIFO)};
                }},
        Hostile{"Device",
                [](const QByteArray&) {
                    return std::vector<Item>{bundleFile, specialItem(app + "null", AE_IFCHR)};
                }},
        Hostile{"SomethingBesideTheApplication",
                [](const QByteArray&) {
                    // The path stays inside the mount point and the file is an ordinary one; only
                    // its place next to the bundle is wrong.
                    return std::vector<Item>{bundleFile, fileItem("install.sh", "rm -rf ~")};
                }},
        // 64 MiB of zeros packs into a few dozen KiB.
        Hostile{"CompressionBomb",
                [](const QByteArray&) {
                    // The single file is eight times the limit of 8 MiB set for this case.
                    return std::vector<Item>{
                        bundleFile, fileItem(app + "Contents/zeros", QByteArray(64 << 20, 0))};
                },
                limited([](UpdateLimits& limits) { limits.unpackedBytes = 8 << 20; })},
        Hostile{"BombInManyFiles",
                [](const QByteArray&) {
                    // Twelve files of 1 MiB make 12 MiB against a limit of 8 MiB. No file passes
                    // the limit alone, so the sizes have to be added up over the entries.
                    std::vector<Item> items{bundleFile};
                    for (int i = 0; i < 12; ++i) {
                        items.push_back(fileItem(app + "Contents/zeros" + QByteArray::number(i),
                                                 QByteArray(1 << 20, 0)));
                    }
                    return items;
                },
                limited([](UpdateLimits& limits) { limits.unpackedBytes = 8 << 20; })},
        Hostile{"ManyEntries",
                [](const QByteArray&) {
                    // With the bundle file these are 301 entries against a limit of 200. The added
                    // files are empty, so a limit on bytes would not catch them.
                    std::vector<Item> items{bundleFile};
                    for (int i = 0; i < 300; ++i) {
                        items.push_back(fileItem(app + "Contents/" + QByteArray::number(i), {}));
                    }
                    return items;
                },
                limited([](UpdateLimits& limits) { limits.entries = 200; })},
        Hostile{"TooDeep",
                [](const QByteArray&) {
                    // Forty folders with names of one letter make a path of only 103 bytes, so the
                    // depth is what must be refused, under the build's own limits.
                    return std::vector<Item>{bundleFile, fileItem(deepPath(40, 1), "x")};
                }},
        // A large file first, then a name longer than the system takes: the file must go too.
        Hostile{"PathPastTheSystemsLimit",
                [](const QByteArray&) {
                    // Each folder name has 250 letters, within the usual 255, but the path comes
                    // to 20 + 20 * 251 + 3 = 5043 bytes, past Linux's 4096.
                    return std::vector<Item>{
                        bundleFile, fileItem(app + "Contents/large", QByteArray(4 << 20, 'x')),
                        fileItem(deepPath(20, 250), "x")};
                }}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// The counterpart to the refused hard links: a target inside the image is allowed. The entry
// carries no data of its own, so the content read back can only come from the linked file.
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

TEST(InstallerImage, SweepTakesOnlyTheMountPointsOfARunThatWasKilled) {
    QTemporaryDir mounts;
    const QString killed = mounts.filePath("0A1B2C3D-4E5F-4A1B-8C9D-0E1F2A3B4C5D");
    writeFile(killed + "/Vornic Dededada.app/Contents/Info.json", "{}");
    // Leaves the folder read-only, like the content of an attached image, so the sweep has to deal
    // with missing write permission before it can delete.
    FileTree::makeReadOnly(killed);
    const QString empty = mounts.filePath("1A1B2C3D-4E5F-4A1B-8C9D-0E1F2A3B4C5D");
    QDir().mkpath(empty);
    // The name has the right form, but the content is not the application, so it must stay.
    const QString foreign = mounts.filePath("2A1B2C3D-4E5F-4A1B-8C9D-0E1F2A3B4C5D");
    writeFile(foreign + "/report.pdf", "somebody else's");
    // Holds the application, but its name is in small letters, unlike the names that are swept.
    const QString lowerCase = mounts.filePath("3a1b2c3d-4e5f-4a1b-8c9d-0e1f2a3b4c5d");
    writeFile(lowerCase + "/Vornic Dededada.app/x", "x");
    // A link whose own name would fit and which leads to a folder with the application. Neither
    // the link nor what it points to may be removed.
    const QString linked = mounts.filePath("4A1B2C3D-4E5F-4A1B-8C9D-0E1F2A3B4C5D");
    ASSERT_TRUE(QFile::link(lowerCase, linked));
    writeFile(mounts.filePath("notes/Vornic Dededada.app/x"), "x");

    ArchiveInstallerImage installer;
    const QString image = mounts.filePath("image.dmg");
    writeArchive(image, {bundleFile});
    const QString open = mounts.filePath("5A1B2C3D-4E5F-4A1B-8C9D-0E1F2A3B4C5D");
    // This one has a fitting name and the application in it, just like the killed one, but it is
    // still attached and so must survive the sweep.
    ASSERT_TRUE(installer.attach(image, open));

    installer.sweep(mounts.path());
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(empty));
    for (const QString& kept : {foreign + "/report.pdf", lowerCase + "/Vornic Dededada.app/x",
                                linked, mounts.filePath("notes/Vornic Dededada.app/x"),
                                open + "/Vornic Dededada.app/Contents/Info.json"}) {
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    }
    EXPECT_TRUE(installer.detach(open));
}

// A tree made read-only, deeper than any path the system takes whole.
TEST(FileTree, RemovesAReadOnlyTreePastThePathLimit) {
    QTemporaryDir work;
    const QString top = work.filePath("tree");
    ASSERT_TRUE(QDir().mkdir(top));
    // The tree is built through open folders, each new one relative to the last. Its full path is
    // at least 24 * 201 = 4824 bytes long, too much for a single call on Linux.
    std::vector<int> folders{::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY)};
    for (int level = 0; level < 24; ++level) {
        const QByteArray name(200, char('a' + level));
        ASSERT_EQ(::mkdirat(folders.back(), name.constData(), 0700), 0);
        folders.push_back(::openat(folders.back(), name.constData(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(folders.back(), 0);
    }
    // The mode 0400 applies to later opens; this call still gets its descriptor for writing.
    const int file = ::openat(folders.back(), "end", O_WRONLY | O_CREAT, 0400);
    ASSERT_GE(file, 0);
    ::close(file);
    // Write permission is taken away only now, because a read-only folder would refuse new entries
    // to an ordinary user. The open descriptors are used again, since the deep folders cannot be
    // named by a full path.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        ASSERT_EQ(::fchmod(*folder, 0500), 0);
        ::close(*folder);
    }
    EXPECT_NO_THROW(FileTree::remove(top));
    EXPECT_FALSE(QFileInfo::exists(top));
}

// The release tool packs a release only when every installed copy would take it.
TEST(InstallerImage, ReleaseToolPacksOnlyThisApplicationAtAWholeVersion) {
    // In the second case the C++ text holds a backslash and an "n", which JSON reads as a line
    // break inside the version.
    const std::vector<std::pair<const char*, QByteArray>> infos{
        {"another application",
         R"({"CFBundleIdentifier": "report.vornic.other", "CFBundleShortVersionString": "1.0.0",
             "CFBundleExecutable": "vornic-dededada"})"},
        {"a line break after the version", info("1.0.0\\n")},
        {"no version", R"({"CFBundleIdentifier": "report.vornic.recorder.mac.beta",
             "CFBundleExecutable": "vornic-dededada"})"}};
    for (const auto& [name, infoText] : infos) {
        SignedBundle fixture;
        makeBundle(fixture.bundle, "1.0.0");
        // The changed information is written before signing, so the signature covers it and
        // matches the pin. The refusal must then come from the content of Info.json, not from a
        // broken signature.
        writeFile(fixture.bundle + "/Contents/Info.json", infoText);
        Ed25519ManifestSignature::sign(fixture.bundle, fixture.key);
        EXPECT_EQ(release({"pack", fixture.bundle, fixture.work.path(), "--minimum", "1.0.0",
                           "--pin", fixture.pin})
                      .status,
                  1)
            << name;
        // A refused pack must not leave an image behind that could be taken for a finished one.
        EXPECT_TRUE(
            QDir(fixture.work.path()).entryList({QStringLiteral("*.dmg")}, QDir::Files).isEmpty())
            << name;
    }
}
