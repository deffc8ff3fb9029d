#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

// What an application bundle holds, as its signature records it: every folder, the SHA-256 of
// every regular file, which files are programs, and the text of every symbolic link, by path
// relative to the bundle ("Contents/Info.json"). The manifest and the signature themselves are
// left out.
struct BundleContents {
    QMap<QString, QString> files;  // path → SHA-256, 64 lower-case hexadecimal digits
    QMap<QString, QString> links;  // path → the link's text
    QStringList folders;           // in byte order of their paths
    QStringList executables;       // the files that may be run, in the order of `files`

    bool operator==(const BundleContents& other) const = default;

    // One compact JSON object, keys in order: the same contents always give the same bytes.
    QByteArray toJson() const;
    // Nothing unless `json` is exactly such an object.
    static std::optional<BundleContents> fromJson(const QByteArray& json);
};

// A bundle that holds what no signed bundle may: a device, a pipe, a socket, a link that
// leads out of the bundle (or nowhere), a name that is not UTF-8, or a folder or file that
// others than its owner may change.
class BundleRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace BundleManifest {

// The signature's files inside the bundle.
inline const QString folder = QStringLiteral("Contents/_CodeSignature");
inline const QString manifestPath = folder + QStringLiteral("/manifest.json");
inline const QString signaturePath = folder + QStringLiteral("/signature");
inline const QString publicKeyPath = folder + QStringLiteral("/public-key.pem");

// Reads the bundle at `bundle` (a folder), hashing every file. Throws BundleRefused as above,
// and the posix PlatformError when something in it cannot be read.
BundleContents scan(const QString& bundle);

}  // namespace BundleManifest
