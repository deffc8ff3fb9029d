#pragma once

#include <QByteArray>
#include <QString>

#include "platform/CodeSignature.h"

// A bundle's signature here: Contents/_CodeSignature holds the maker's Ed25519 public key, the
// manifest of everything in the bundle (see BundleContents) and the signature over the
// manifest's bytes. A bundle passes when its key is the pinned one, the signature is the key's,
// and the bundle holds exactly what the manifest lists.
class Ed25519ManifestSignature : public CodeSignature {
public:
    // `pinnedKey` is the key's pin (Ed25519::pinOf), in either case; with an empty or malformed
    // pin no bundle passes.
    explicit Ed25519ManifestSignature(const QString& pinnedKey);

    // Throws the posix PlatformError when the bundle cannot be read.
    [[nodiscard]] bool verify(const QString& bundle) const override;

    // Signs the bundle at `bundle` in place with an Ed25519 private key (PEM): writes the public
    // key, then the manifest of everything else, then the signature. Throws BundleRefused for a
    // bundle that no signature may cover, Ed25519::KeyError for a key that is none, and the
    // posix PlatformError when the bundle cannot be read or written.
    static void sign(const QString& bundle, const QByteArray& privateKeyPem);

private:
    QString pin_;
};
