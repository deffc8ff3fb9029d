/*
 * Signs a small bundle, changes one thing about it and expects verification to fail, with a few
 * tests for what passes and what signing itself refuses. Each Tampering holds a function that the
 * parameterised test runs between signing and verifying, while the pin stays that of the fixture's
 * key. The manifest, its signature and the public key lie inside the bundle, so the cases reach
 * them as ordinary files through the paths in BundleManifest.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <functional>

#include "platform/UpdateFixture.h"
#include "platform/linux/update/BundleManifest.h"
#include "platform/linux/update/Ed25519ManifestSignature.h"

// A signed bundle passes only with the pinned key, its own signature and exactly the files
// that were signed.

using namespace update_test;

namespace {

struct Tampering {
    const char* name;
    // Changes the signed bundle (or signs it again) before it is checked.
    std::function<void(SignedBundle&)> apply;
};

void PrintTo(const Tampering& tampering, std::ostream* out) {
    *out << tampering.name;
}

// A failed ASSERT returns from this helper only; the calling test is marked as failed but goes on.
void append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

// chmod sets the mode exactly, without the umask, so the cases get the bits they name whatever the
// environment.
void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

class TamperedBundle : public ::testing::TestWithParam<Tampering> {};

}  // namespace

TEST(CodeSignature, SignedBundlePassesWithItsPinOnly) {
    SignedBundle fixture;
    makeBundle(fixture.bundle, "1.0.0");
    Ed25519ManifestSignature::sign(fixture.bundle, fixture.key);
    EXPECT_TRUE(Ed25519ManifestSignature(fixture.pin).verify(fixture.bundle));
    // The pin is compared without regard to case.
    EXPECT_TRUE(Ed25519ManifestSignature(fixture.pin.toUpper()).verify(fixture.bundle));
    EXPECT_FALSE(Ed25519ManifestSignature(QString()).verify(fixture.bundle)) << "no pin: no update";
    EXPECT_FALSE(Ed25519ManifestSignature(fixture.pin.left(63)).verify(fixture.bundle));
    EXPECT_FALSE(
        Ed25519ManifestSignature(fixture.pin).verify(fixture.work.filePath("missing.app")));
    // Signing again, as a release build that is signed twice, changes nothing.
    Ed25519ManifestSignature::sign(fixture.bundle, fixture.key);
    EXPECT_TRUE(Ed25519ManifestSignature(fixture.pin).verify(fixture.bundle));
}

TEST_P(TamperedBundle, IsRejected) {
    SignedBundle fixture;
    makeBundle(fixture.bundle, "1.0.0");
    Ed25519ManifestSignature::sign(fixture.bundle, fixture.key);
    GetParam().apply(fixture);
    EXPECT_FALSE(Ed25519ManifestSignature(fixture.pin).verify(fixture.bundle));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TamperedBundle,
    ::testing::Values(
        Tampering{"BadSignature",
                  [](SignedBundle& fixture) {
                      const QString path = fixture.bundle + "/" + BundleManifest::signaturePath;
                      QFile file(path);
                      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                      QByteArray bytes = file.readAll();
                      // Flips the lowest bit of one byte, so the signature keeps its length and
                      // the manifest stays as it was signed.
                      bytes[10] = char(bytes[10] ^ 1);
                      // readAll left the position at the end; without going back, the write would
                      // append a second copy instead of replacing the first.
                      file.seek(0);
                      file.write(bytes);
                  }},
        Tampering{"SignatureMissing",
                  [](SignedBundle& fixture) {
                      QFile::remove(fixture.bundle + "/" + BundleManifest::signaturePath);
                  }},
        Tampering{"ManifestEdited",
                  [](SignedBundle& fixture) {
                      // The extra space leaves the JSON's meaning alone, so the case holds only if
                      // the check covers the manifest's exact bytes.
                      append(fixture.bundle + "/" + BundleManifest::manifestPath, " ");
                  }},
        Tampering{"SignedWithAnotherKey",
                  [](SignedBundle& fixture) {
                      // The new signature fits the bundle and its own key; the pin is what tells
                      // that the key is a different one.
                      Ed25519ManifestSignature::sign(fixture.bundle, Ed25519::generatePrivateKey());
                  }},
        Tampering{"KeySwappedSignatureKept",
                  [](SignedBundle& fixture) {
                      // The signature still matches the pinned key; what differs is the key file
                      // in the bundle.
                      writeFile(fixture.bundle + "/" + BundleManifest::publicKeyPath,
                                Ed25519::publicKeyOf(Ed25519::generatePrivateKey()));
                  }},
        Tampering{"FileChanged",
                  [](SignedBundle& fixture) {
                      append(fixture.bundle + "/Contents/MacOS/vornic-dededada", "!");
                  }},
        Tampering{"FileAdded",
                  [](SignedBundle& fixture) {
                      writeFile(fixture.bundle + "/Contents/MacOS/extra", "more");
                  }},
        Tampering{
            "FolderAdded",
            [](SignedBundle& fixture) { QDir().mkpath(fixture.bundle + "/Contents/Plugins"); }},
        // A program that can no longer be run would leave the updater unable to repair itself.
        Tampering{"ExecutableBitDropped",
                  [](SignedBundle& fixture) {
                      setMode(fixture.bundle + "/Contents/MacOS/vornic-dededada", 0644);
                  }},
        Tampering{"ExecutableBitAdded",
                  [](SignedBundle& fixture) {
                      setMode(fixture.bundle + "/Contents/Resources/texts/readme.txt", 0755);
                  }},
        Tampering{"FolderWritableByAll",
                  [](SignedBundle& fixture) { setMode(fixture.bundle + "/Contents", 0777); }},
        Tampering{"FileWritableByGroup",
                  [](SignedBundle& fixture) {
                      // 0664 lets the group write but sets no execute bit, so the list of programs
                      // cannot give this change away.
                      setMode(fixture.bundle + "/Contents/Resources/texts/readme.txt", 0664);
                  }},
        Tampering{"FileRemoved",
                  [](SignedBundle& fixture) {
                      QFile::remove(fixture.bundle + "/Contents/Resources/texts/readme.txt");
                  }},
        Tampering{"LinkRetargeted",
                  [](SignedBundle& fixture) {
                      const QString link = fixture.bundle + "/Contents/Resources/info.json";
                      // The name has to be free first, since making a link does not replace an
                      // existing file. The new target lies inside the bundle, so the case rests on
                      // its differing from the signed one.
                      QFile::remove(link);
                      QFile::link("texts/readme.txt", link);
                  }},
        Tampering{"LinkOutAdded",
                  [](SignedBundle& fixture) {
                      // From Contents/Resources, three steps up go to Contents, the bundle and
                      // then the folder that holds it, so the link ends just outside.
                      QFile::link("../../..", fixture.bundle + "/Contents/Resources/outside");
                  }},
        Tampering{"FileReplacedByLinkOut",
                  [](SignedBundle& fixture) {
                      // Same bytes, but from outside: the link is what counts.
                      const QString file = fixture.bundle + "/Contents/Resources/texts/readme.txt";
                      writeFile(fixture.work.filePath("readme.txt"), "Привет\n");
                      QFile::remove(file);
                      QFile::link(fixture.work.filePath("readme.txt"), file);
                  }},
        // What the signing refuses, signed by hand: the key's word does not take a bundle out
        // of itself.
        Tampering{"LinkOutSigned",
                  [](SignedBundle& fixture) {
                      // Scanned before the link exists; the link is then entered by hand, because
                      // sign() throws BundleRefused for a bundle that leads out, as
                      // BundleThatLeadsOutIsNotSigned shows.
                      BundleContents contents = BundleManifest::scan(fixture.bundle);
                      QFile::link("../../..", fixture.bundle + "/Contents/Resources/outside");
                      contents.links.insert("Contents/Resources/outside", "../../..");
                      const QByteArray manifest = contents.toJson();
                      writeFile(fixture.bundle + "/" + BundleManifest::manifestPath, manifest);
                      // The signature is made with the pinned key over the very bytes written as
                      // the manifest, and the manifest names the link, so what is left to refuse
                      // is the link's target.
                      writeFile(fixture.bundle + "/" + BundleManifest::signaturePath,
                                Ed25519::sign(fixture.key, manifest));
                  }}),
    [](const ::testing::TestParamInfo<Tampering>& info) { return std::string(info.param.name); });

TEST(CodeSignature, ManifestSaysWhichFilesArePrograms) {
    SignedBundle fixture;
    makeBundle(fixture.bundle, "1.0.0");
    const BundleContents contents = BundleManifest::scan(fixture.bundle);
    EXPECT_EQ(contents.executables, QStringList{"Contents/MacOS/vornic-dededada"});
    EXPECT_EQ(BundleContents::fromJson(contents.toJson()), contents);
    // fromJson has to refuse the whole manifest, not just drop the unknown name.
    BundleContents unknown = contents;
    unknown.executables << "Contents/MacOS/missing";
    EXPECT_EQ(BundleContents::fromJson(unknown.toJson()), std::nullopt)
        << "a program that is no file of the bundle";
}

TEST(CodeSignature, BundleThatLeadsOutIsNotSigned) {
    SignedBundle fixture;
    makeBundle(fixture.bundle, "1.0.0");
    QFile::link("/etc", fixture.bundle + "/Contents/Resources/system");
    EXPECT_THROW(Ed25519ManifestSignature::sign(fixture.bundle, fixture.key), BundleRefused);
    // The bundle still holds the link to /etc, yet KeyError is expected: a bad key is reported
    // ahead of the bundle's contents.
    EXPECT_THROW(Ed25519ManifestSignature::sign(fixture.bundle, "not a key"), Ed25519::KeyError);
}
