#include "platform/linux/update/ArchiveInstallerImage.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/update/FileTree.h"
#include "platform/linux/update/PosixError.h"

namespace {

struct ReaderFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// What stands at a path of the archive being unpacked.
enum class Kind { ImpliedFolder, Folder, File, Link };

// The entry's name as a path below the top: no absolute names, no "..", "." and empty parts
// dropped. Nothing for a name that must be refused; empty for the archive's top itself.
std::optional<QByteArray> inside(const char* name) {
    if (name == nullptr || *name == '\0' || *name == '/') {
        return std::nullopt;
    }
    QByteArrayList parts;
    for (const QByteArray& part : QByteArray(name).split('/')) {
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.isEmpty() && part != ".") {
            parts << part;
        }
    }
    return parts.join('/');
}

// Records `path` as `kind`, with every folder above it; false when that contradicts what an
// earlier entry made (a second entry at one path, a path through a file or a link).
bool claim(QHash<QByteArray, Kind>& kinds, const QByteArray& path, Kind kind) {
    for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) {
        const auto above = kinds.constFind(path.left(slash));
        if (above == kinds.constEnd()) {
            kinds.insert(path.left(slash), Kind::ImpliedFolder);
        } else if (*above != Kind::ImpliedFolder && *above != Kind::Folder) {
            return false;
        }
    }
    const auto existing = kinds.constFind(path);
    if (existing != kinds.constEnd() &&
        !(*existing == Kind::ImpliedFolder && kind == Kind::Folder)) {
        return false;
    }
    kinds.insert(path, kind);
    return true;
}

// Copies the entry's data, taking what it writes from `budget`; false when it fails or would
// go past the budget.
bool copyData(archive* reader, archive* writer, qint64& budget) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return true;
        }
        budget -= qint64(size);
        if (status != ARCHIVE_OK || budget < 0 ||
            archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return false;
        }
    }
}

// Whether the entry at `path` (below the mount point `root`) keeps within the image's limits
// and the system's longest path, counting it.
bool withinLimits(const QByteArray& root, const QByteArray& path, const UpdateLimits& limits,
                  int& entries) {
    return ++entries <= limits.entries && path.count('/') < limits.depth &&
           root.size() + 1 + path.size() < PATH_MAX;
}

// Unpacks the image into the folder `root` (absolute, canonical); false at the first entry
// that is refused, fails or goes past a limit. What was written by then is left for the caller
// to remove.
bool unpack(const QString& image, const QByteArray& root, const UpdateLimits& limits) {
    const Reader reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(image).constData(), 1 << 16) !=
        ARCHIVE_OK) {
        return false;
    }
    const Writer writer(archive_write_disk_new());
    // Names reach the writer with the mount point in front, so that no working folder is
    // involved; the checks on the archive's own names stand in for refusing absolute names.
    // Owners, extended attributes and access lists are not restored.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_OVERWRITE |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    QHash<QByteArray, Kind> kinds;
    std::vector<QByteArray> links;
    const QByteArray bundle = QFile::encodeName(ArchiveInstallerImage::bundleName());
    int entries = 0;
    qint64 budget = limits.unpackedBytes;
    archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return false;
        }
        const std::optional<QByteArray> path = inside(archive_entry_pathname(entry));
        if (!path) {
            return false;
        }
        const mode_t type = archive_entry_filetype(entry);
        if (path->isEmpty()) {
            // The archive's top is the mount point itself, which keeps its own mode.
            if (type != AE_IFDIR) {
                return false;
            }
            continue;
        }
        // The image holds the application and nothing else.
        if ((*path != bundle && !path->startsWith(bundle + '/')) ||
            !withinLimits(root, *path, limits, entries)) {
            return false;
        }
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            // Only to a file that this archive has already put inside.
            const std::optional<QByteArray> target = inside(hardlink);
            if (!target || kinds.value(*target, Kind::ImpliedFolder) != Kind::File ||
                !claim(kinds, *path, Kind::File)) {
                return false;
            }
            archive_entry_set_hardlink(entry, (root + '/' + *target).constData());
        } else if (type == AE_IFREG) {
            if (!claim(kinds, *path, Kind::File)) {
                return false;
            }
        } else if (type == AE_IFDIR) {
            if (!claim(kinds, *path, Kind::Folder)) {
                return false;
            }
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !FileTree::namesInside(*path, target) ||
                !claim(kinds, *path, Kind::Link)) {
                return false;
            }
            links.push_back(*path);
        } else {
            return false;
        }
        archive_entry_set_pathname(entry, (root + '/' + *path).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK ||
            !copyData(reader.get(), writer.get(), budget) ||
            archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return false;
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return false;
    }
    // Each link read alone stays inside; read through one another they might not.
    const QString top = QFile::decodeName(root);
    for (const QByteArray& link : links) {
        if (!FileTree::staysInside(top, QFile::decodeName(root + '/' + link))) {
            return false;
        }
    }
    return true;
}

// The mode a folder or file gets in the stage, from the one the archive gave it.
unsigned stageMode(unsigned archived) {
    return S_ISDIR(archived) || (archived & 0111) != 0 ? 0755 : 0644;
}

std::optional<QByteArray> canonical(const QString& path) {
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr) {
        return std::nullopt;
    }
    return QByteArray(resolved);
}

[[noreturn]] void archiveFailure(archive* handle, const QString& image) {
    const char* text = archive_error_string(handle);
    throw posixError(archive_errno(handle),
                     image + QStringLiteral(": ") + QString::fromLocal8Bit(text ? text : ""));
}

void addEntry(archive* writer, const QString& image, const QByteArray& full,
              const QByteArray& name) {
    struct stat status {};
    if (::lstat(full.constData(), &status) != 0) {
        throw posixError(errno, QFile::decodeName(full));
    }
    const Entry entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.constData());
    archive_entry_set_perm(entry.get(), status.st_mode & 0777);
    archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    QByteArray target;
    if (S_ISDIR(status.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (S_ISREG(status.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), status.st_size);
    } else if (S_ISLNK(status.st_mode)) {
        target.resize(PATH_MAX);
        const ssize_t length = ::readlink(full.constData(), target.data(), size_t(target.size()));
        if (length < 0) {
            throw posixError(errno, QFile::decodeName(full));
        }
        target.truncate(length);
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), target.constData());
    } else {
        throw posixError(ENOTSUP, QFile::decodeName(full));
    }
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK) {
        archiveFailure(writer, image);
    }
    if (!S_ISREG(status.st_mode)) {
        return;
    }
    QFile file(QFile::decodeName(full));
    if (!file.open(QIODevice::ReadOnly)) {
        throw posixError(EIO, file.fileName() + QStringLiteral(": ") + file.errorString());
    }
    std::vector<char> buffer(1 << 20);
    qint64 total = 0;
    while (true) {
        const qint64 got = file.read(buffer.data(), qint64(buffer.size()));
        if (got < 0) {
            throw posixError(EIO, file.fileName() + QStringLiteral(": ") + file.errorString());
        }
        if (got == 0) {
            break;
        }
        total += got;
        if (archive_write_data(writer, buffer.data(), size_t(got)) != got) {
            archiveFailure(writer, image);
        }
    }
    if (total != status.st_size) {
        // The file changed while it was packed.
        throw posixError(EAGAIN, file.fileName());
    }
}

}  // namespace

QString ArchiveInstallerImage::bundleName() {
    return QStringLiteral("Vornic Dededada.app");
}

ArchiveInstallerImage::ArchiveInstallerImage(UpdateLimits limits) : limits_(limits) {}

bool ArchiveInstallerImage::attach(const QString& image, const QString& mountPoint) {
    const QByteArray top = QFile::encodeName(mountPoint);
    if (::mkdir(top.constData(), 0700) != 0) {
        return false;
    }
    bool unpacked = false;
    try {
        // The link check of the writer looks at every folder on the way down, the mount
        // point's own parents included: a temporary folder reached through a link would refuse
        // everything.
        const std::optional<QByteArray> root = canonical(mountPoint);
        unpacked = root && unpack(image, *root, limits_);
        if (unpacked) {
            FileTree::Modes modes = FileTree::makeReadOnly(mountPoint);
            const std::lock_guard lock(mutex_);
            attached_.insert(*root, std::move(modes));
        }
    } catch (const std::exception&) {
        unpacked = false;
    }
    if (!unpacked) {
        try {
            FileTree::remove(mountPoint);
        } catch (const std::exception&) {
            // Refused either way; what could not be removed is at least read-only or ours.
        }
    }
    return unpacked;
}

bool ArchiveInstallerImage::copy(const QString& from, const QString& to) {
    // Modes are ours to set, never the archive's: folders and programs 0755, other files 0644.
    // Whether a file is a program is the archive's word, which the signature then checks.
    FileTree::Modes modes;
    bool fromAttached = false;
    if (const std::optional<QByteArray> source = canonical(from)) {
        const std::lock_guard lock(mutex_);
        for (auto tree = attached_.cbegin(); tree != attached_.cend(); ++tree) {
            if (*source != tree.key() && !source->startsWith(tree.key() + '/')) {
                continue;
            }
            fromAttached = true;
            // The modes below `from`, by their path relative to it.
            const QByteArray prefix = source->mid(tree.key().size() + 1);
            for (auto mode = tree->cbegin(); mode != tree->cend(); ++mode) {
                QByteArray relative;
                if (prefix.isEmpty()) {
                    relative = mode.key();
                } else if (mode.key() == prefix) {
                    relative = QByteArray();
                } else if (mode.key().startsWith(prefix + '/')) {
                    relative = mode.key().mid(prefix.size() + 1);
                } else {
                    continue;
                }
                modes.insert(relative, stageMode(mode.value()));
            }
        }
    }
    if (!fromAttached) {
        return false;
    }
    try {
        FileTree::copy(from, to, modes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ArchiveInstallerImage::detach(const QString& mountPoint) {
    struct stat status {};
    if (::lstat(QFile::encodeName(mountPoint).constData(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        return false;
    }
    if (const std::optional<QByteArray> root = canonical(mountPoint)) {
        const std::lock_guard lock(mutex_);
        attached_.remove(*root);
    }
    try {
        FileTree::remove(mountPoint);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void ArchiveInstallerImage::sweep(const QString& mounts) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QDir folder(mounts);
    const QStringList names = folder.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString mountPoint = folder.filePath(name);
        struct stat status {};
        if (!uuid.match(name).hasMatch() ||
            ::lstat(QFile::encodeName(mountPoint).constData(), &status) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
            continue;
        }
        // Only what attach makes: the mount point holds the application or nothing.
        const QStringList inside =
            QDir(mountPoint)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (inside.size() > 1 || (inside.size() == 1 && inside.first() != bundleName())) {
            continue;
        }
        if (const std::optional<QByteArray> root = canonical(mountPoint)) {
            const std::lock_guard lock(mutex_);
            if (attached_.contains(*root)) {
                continue;
            }
        }
        try {
            FileTree::remove(mountPoint);
        } catch (const std::exception&) {
            // Tried again at the next start.
        }
    }
}

void ArchiveInstallerImage::pack(const QString& bundle, const QString& image) {
    const QByteArray root = QFile::encodeName(bundle);
    // Written beside its final name and moved there whole, so that no half image is ever seen.
    const QString partial =
        image + QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Writer writer(archive_write_new());
    if (archive_write_set_format_pax(writer.get()) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_filter_option(writer.get(), "gzip", "timestamp", nullptr) != ARCHIVE_OK ||
        archive_write_open_filename(writer.get(), QFile::encodeName(partial).constData()) !=
            ARCHIVE_OK) {
        archiveFailure(writer.get(), image);
    }
    try {
        const QByteArray top = QFile::encodeName(bundleName());
        addEntry(writer.get(), image, root, top);
        FileTree::walk(bundle, [&](const QByteArray& relative, FileTree::Kind) {
            addEntry(writer.get(), image, root + '/' + relative, top + '/' + relative);
        });
        if (archive_write_close(writer.get()) != ARCHIVE_OK) {
            archiveFailure(writer.get(), image);
        }
        if (::rename(QFile::encodeName(partial).constData(),
                     QFile::encodeName(image).constData()) != 0) {
            throw posixError(errno, image);
        }
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}
