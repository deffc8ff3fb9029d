/*
 * Signs a bundle in place and checks one against a pinned key. verify goes from cheap to costly:
 * the pin's form, the three signature files, the key's pin, the signature over the manifest's
 * bytes, and only then a full scan to compare with the manifest. sign runs the other way, and its
 * order matters: the public key must be on disk before the scan, and the manifest must be final
 * before it is signed.
 */
#include "platform/linux/update/Ed25519ManifestSignature.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <cerrno>

#include "platform/base/RegularFile.h"
#include "platform/linux/update/BundleManifest.h"
#include "platform/linux/update/Ed25519Keys.h"
#include "platform/linux/update/PosixError.h"

namespace {

// Far above any real manifest; a bundle is refused rather than read without end.
constexpr qint64 manifestLimit = 64 * 1024 * 1024;
// For the key and the signature, which are far smaller than this.
constexpr qint64 smallLimit = 64 * 1024;

// A file of the signature, read only when it is a regular file itself (not a link to one).
std::optional<QByteArray> signatureFile(const QString& bundle, const QString& relative,
                                        qint64 limit) {
    // Nothing means that the file is absent, not a regular file or over `limit`, which verify
    // counts as a bundle that does not pass. Other lstat errors throw, so that a disk fault is not
    // taken for a bad signature.
    const QString path = bundle + u'/' + relative;
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw posixError(errno, path);
    }
    if (!S_ISREG(status.st_mode) || status.st_size > limit) {
        return std::nullopt;
    }
    return readRegularFile(path, limit);
}

// Readable by all, writable by the owner alone, whatever the umask: a bundle that others may
// change is never signed.
constexpr QFile::Permissions publicFile =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// QSaveFile writes to a temporary file and renames it on commit, so `path` does not show a
// half-written file. The mode is set afterwards, since a public key left writable by the group
// would make scan refuse the bundle.
void write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit() ||
        !QFile::setPermissions(path, publicFile)) {
        throw posixError(EIO, path + QStringLiteral(": ") + file.errorString());
    }
}

}  // namespace

// pinOf gives lower-case digits and the comparison is exact, so the pin is lowered once here.
Ed25519ManifestSignature::Ed25519ManifestSignature(const QString& pinnedKey)
    : pin_(pinnedKey.toLower()) {}

bool Ed25519ManifestSignature::verify(const QString& bundle) const {
    static const QRegularExpression pinFormat(QStringLiteral("^[0-9a-f]{64}$"));
    if (!pinFormat.match(pin_).hasMatch()) {
        return false;
    }
    struct stat status {};
    if (::lstat(QFile::encodeName(bundle).constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return false;
        }
        throw posixError(errno, bundle);
    }
    // lstat does not follow links, so a link to a bundle is turned down here, even if the bundle
    // itself would pass.
    if (!S_ISDIR(status.st_mode)) {
        return false;
    }
    const auto key = signatureFile(bundle, BundleManifest::publicKeyPath, smallLimit);
    const auto manifest = signatureFile(bundle, BundleManifest::manifestPath, manifestLimit);
    const auto signature = signatureFile(bundle, BundleManifest::signaturePath, smallLimit);
    // The key comes from the bundle and counts for nothing until its pin equals the pinned one. An
    // unreadable key gives an empty optional, which differs from every pin.
    if (!key || !manifest || !signature || Ed25519::pinOf(*key) != pin_ ||
        !Ed25519::verify(*key, *manifest, *signature)) {
        return false;
    }
    // Parsed only after the signature has matched, so the JSON reader sees no manifest that the
    // pinned key did not sign.
    const std::optional<BundleContents> signedContents = BundleContents::fromJson(*manifest);
    if (!signedContents) {
        return false;
    }
    try {
        // Equality works both ways: an added file or folder fails just as a missing or altered one
        // does.
        return BundleManifest::scan(bundle) == *signedContents;
    } catch (const BundleRefused&) {
        return false;
    }
}

void Ed25519ManifestSignature::sign(const QString& bundle, const QByteArray& privateKeyPem) {
    // Comes first so that a bad key throws before anything in the bundle is changed.
    const QByteArray publicKey = Ed25519::publicKeyOf(privateKeyPem);
    const QString folder = bundle + u'/' + BundleManifest::folder;
    if (!QDir().mkpath(folder)) {
        throw posixError(errno, folder);
    }
    // Sets the mode whatever the umask or an earlier run left, because the scan below refuses a
    // folder that others may write to.
    if (::chmod(QFile::encodeName(folder).constData(), 0755) != 0) {
        throw posixError(errno, folder);
    }
    // An earlier signature is not part of what the new one covers.
    QFile::remove(bundle + u'/' + BundleManifest::signaturePath);
    // Has to come before the scan, which records this file's digest; a key written later would not
    // match the manifest.
    write(bundle + u'/' + BundleManifest::publicKeyPath, publicKey);
    const QByteArray manifest = BundleManifest::scan(bundle).toJson();
    write(bundle + u'/' + BundleManifest::manifestPath, manifest);
    // Signs the very bytes that were written as the manifest, because verify checks the file's
    // bytes and not a fresh rendering of them.
    write(bundle + u'/' + BundleManifest::signaturePath, Ed25519::sign(privateKeyPem, manifest));
}
