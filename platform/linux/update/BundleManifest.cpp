/*
 * Reads a bundle from disk into a BundleContents and turns that record into JSON text and back.
 * scan drives FileTree::walk, whose callback hashes files, notes owner-executable ones, checks
 * modes and link targets, and throws BundleRefused at the first entry that no signed bundle may
 * hold. toJson gives the bytes that get signed, and fromJson accepts just the same four-key shape.
 * A check of a bundle compares a parsed record with a fresh scan by operator==, so scanning,
 * writing and parsing have to agree on keys, path form and list order.
 */
#include "platform/linux/update/BundleManifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/linux/update/FileTree.h"
#include "platform/linux/update/PosixError.h"

namespace {

const QString filesKey = QStringLiteral("files");
const QString linksKey = QStringLiteral("links");
const QString foldersKey = QStringLiteral("folders");
const QString executablesKey = QStringLiteral("executables");

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Streams the file through the hash: a bundle's executable may be large.
QString sha256Of(const QByteArray& path) {
    // O_NOFOLLOW makes the open fail if the last part of the path has become a link since the walk
    // called it a regular file, so that no digest is taken of a file elsewhere.
    const Descriptor file{::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
        throw posixError(errno, QFile::decodeName(path));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
        // A read broken off by a signal has consumed nothing and is tried again; other errors end
        // the scan, since a digest of half a file would look like a real one.
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw posixError(errno, QFile::decodeName(path));
        }
        if (got == 0) {
            break;
        }
        hash.addData(QByteArrayView(buffer.data(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The mode bits of the folder or file at `path`; refused when others may change it, since what
// they could write after the check would run as this application.
unsigned modeOf(const QByteArray& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        throw posixError(errno, QFile::decodeName(path));
    }
    // Write permission for group or others is enough to refuse: 0775 leaves 020 under this mask
    // and throws, while 0755 leaves 0 and passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw BundleRefused("others may change a part of the bundle");
    }
    return status.st_mode & 07777;
}

QByteArray linkText(const QByteArray& path) {
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    // readlink reports a length and adds no terminator, so the buffer is cut to that length before
    // use.
    const ssize_t length = ::readlink(path.constData(), text.data(), size_t(text.size()));
    if (length < 0) {
        throw posixError(errno, QFile::decodeName(path));
    }
    text.truncate(length);
    return text;
}

// Names that do not survive the trip through text would make the manifest ambiguous.
QString decoded(const QByteArray& name) {
    // Invalid bytes decode to the replacement character, so encoding again gives other bytes: a
    // lone 0xFF comes back as EF BF BD and is refused.
    const QString text = QString::fromUtf8(name);
    if (text.toUtf8() != name) {
        throw BundleRefused("a name in the bundle is not UTF-8");
    }
    return text;
}

// Gives nothing as soon as one value is not a string or misses `format`; a null `format` lets
// every string through, as for link texts. A missing key arrives here as an undefined value, which
// is no object, and so fails too.
std::optional<QMap<QString, QString>> textMap(const QJsonValue& value,
                                              const QRegularExpression* format) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    QMap<QString, QString> map;
    const QJsonObject object = value.toObject();
    for (auto item = object.begin(); item != object.end(); ++item) {
        if (!item.value().isString() ||
            (format != nullptr && !format->match(item.value().toString()).hasMatch())) {
            return std::nullopt;
        }
        map.insert(item.key(), item.value().toString());
    }
    return map;
}

}  // namespace

// QJsonObject keeps its keys sorted, so the text does not depend on the order of insertion. Only
// the two arrays carry an order of their own, which scan settles by sorting.
QByteArray BundleContents::toJson() const {
    QJsonObject fileObject;
    for (auto item = files.begin(); item != files.end(); ++item) {
        fileObject.insert(item.key(), item.value());
    }
    QJsonObject linkObject;
    for (auto item = links.begin(); item != links.end(); ++item) {
        linkObject.insert(item.key(), item.value());
    }
    return QJsonDocument(QJsonObject{{filesKey, fileObject},
                                     {linksKey, linkObject},
                                     {foldersKey, QJsonArray::fromStringList(folders)},
                                     {executablesKey, QJsonArray::fromStringList(executables)}})
        .toJson(QJsonDocument::Compact);
}

// Checks shape, not truth: the paths and digests are only compared with the disk when the caller
// sets the result against a scan. List order is kept as read, because operator== compares the
// lists element by element.
std::optional<BundleContents> BundleContents::fromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Four entries in all, with each of the four known keys checked here or by textMap below,
    // leaves no room for an unknown key.
    if (object.size() != 4 || !object.value(foldersKey).isArray() ||
        !object.value(executablesKey).isArray()) {
        return std::nullopt;
    }
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    const auto files = textMap(object.value(filesKey), &digest);
    const auto links = textMap(object.value(linksKey), nullptr);
    if (!files || !links) {
        return std::nullopt;
    }
    BundleContents contents{*files, *links, {}, {}};
    for (const QJsonValue& folder : object.value(foldersKey).toArray()) {
        if (!folder.isString()) {
            return std::nullopt;
        }
        contents.folders << folder.toString();
    }
    for (const QJsonValue& executable : object.value(executablesKey).toArray()) {
        // A program must also be listed under files, or it would be named as executable without
        // any digest to hold it to.
        if (!executable.isString() || !contents.files.contains(executable.toString())) {
            return std::nullopt;
        }
        contents.executables << executable.toString();
    }
    return contents;
}

namespace BundleManifest {

// The callback stops the walk by throwing, so a caller gets either a complete record or none.
BundleContents scan(const QString& bundle) {
    const QByteArray root = QFile::encodeName(bundle);
    const QByteArray manifest = manifestPath.toUtf8();
    const QByteArray signature = signaturePath.toUtf8();
    BundleContents contents;
    // The walk reports what is below the root but not the root itself, so its mode is checked
    // here; the call is made for its refusal and the result is dropped.
    modeOf(root);
    FileTree::walk(bundle, [&](const QByteArray& relative, FileTree::Kind kind) {
        const QString path = decoded(relative);
        const QByteArray full = root + '/' + relative;
        switch (kind) {
            case FileTree::Kind::Folder:
                modeOf(full);
                contents.folders << path;
                break;
            case FileTree::Kind::File:
                // The manifest cannot hold its own digest, and the signature is made from the
                // manifest, so both stay out. The public key is not excluded: it is hashed like
                // any other file and has to be in place before a scan for signing.
                if (relative != manifest && relative != signature) {
                    contents.files.insert(path, sha256Of(full));
                    if ((modeOf(full) & S_IXUSR) != 0) {
                        contents.executables << path;
                    }
                }
                break;
            case FileTree::Kind::Link: {
                const QByteArray text = linkText(full);
                // The first check counts the steps in the link's text, the second follows the link
                // on disk. The second is needed because the text may pass through another link,
                // and it also refuses a link whose target does not exist.
                if (!FileTree::namesInside(relative, text) ||
                    !FileTree::staysInside(bundle, QFile::decodeName(full))) {
                    throw BundleRefused("a link leads out of the bundle");
                }
                contents.links.insert(path, decoded(text));
                break;
            }
            case FileTree::Kind::Other:
                throw BundleRefused("the bundle holds something that is no file");
        }
    });
    // The walk goes by bytes; the text's order is the one the manifest keeps.
    std::sort(contents.folders.begin(), contents.folders.end());
    // The walk finishes a folder before its next sibling, so it gives "a/x" before "a.b"; sorted
    // as whole paths, "a.b" comes first, since '.' (0x2E) is below '/' (0x2F).
    std::sort(contents.executables.begin(), contents.executables.end());
    return contents;
}

}  // namespace BundleManifest
