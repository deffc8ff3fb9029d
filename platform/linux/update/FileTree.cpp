/*
 * Copies, deletes, write-protects and walks folder trees with POSIX calls, and judges whether a
 * link stays inside a root. The public functions at the end encode their paths to bytes, and the
 * recursive helpers carry a path relative to the top beside the full one. That relative path,
 * empty for the top itself, ties makeReadOnly to copy: the first returns the modes that it found,
 * and the second can put them on the copy. Kinds are taken without following links, so a link
 * inside a tree is handled as a link and not descended into.
 */
#include "platform/linux/update/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/update/PosixError.h"

namespace FileTree {

namespace {

using Path = QByteArray;

[[noreturn]] void fail(int number, const Path& path) {
    throw posixError(number, QFile::decodeName(path));
}

[[noreturn]] void fail(const Path& path) {
    fail(errno, path);
}

struct Descriptor {
    int fd;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// closedir also closes the descriptor that fdopendir took over, which is why namesAt hands it a
// duplicate.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Uses lstat, so a link is described as itself; the S_ISLNK branches below depend on it.
struct stat statusOf(const Path& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        fail(path);
    }
    return status;
}

// The names in the open folder `folder`, without "." and "..".
std::vector<Path> namesAt(int folder, const Path& shown) {
    // The duplicate keeps the caller's descriptor open after closedir. Both share one read
    // position, so a second listing through the same descriptor would start where the first ended;
    // each caller here lists a freshly opened folder once.
    const int own = ::dup(folder);
    if (own < 0) {
        fail(shown);
    }
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        fail(shown);
    }
    std::vector<Path> names;
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                fail(shown);
            }
            return names;
        }
        const Path name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
}

// The names in a folder, without "." and "..", in byte order.
std::vector<Path> namesIn(const Path& folder) {
    // Byte order makes copies and walks visit entries in the same order on each run, whatever
    // order the file system returns.
    const Descriptor open(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (open.fd < 0) {
        fail(folder);
    }
    std::vector<Path> names = namesAt(open.fd, folder);
    std::sort(names.begin(), names.end());
    return names;
}

Path join(const Path& folder, const Path& name) {
    return folder + '/' + name;
}

// AT_SYMLINK_NOFOLLOW puts the times on a link itself; without it a copied link would change the
// times of the file it points to.
void setTimes(const Path& path, const struct stat& status) {
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(path);
    }
}

void copyFile(const Path& from, const Path& to, const struct stat& status, unsigned mode) {
    const Descriptor source(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.fd < 0) {
        fail(from);
    }
    // O_EXCL refuses a name that already exists instead of overwriting it, and 0600 keeps the file
    // private until its content is complete.
    const Descriptor target(
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.fd < 0) {
        fail(to);
    }
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t got = ::read(source.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(from);
        }
        if (got == 0) {
            break;
        }
        // write may take fewer bytes than asked: if 1000 were read and 600 go out, the next round
        // starts at offset 600 with 400 left.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(target.fd, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(to);
            }
            done += put;
        }
    }
    // fchmod sets the exact mode, which the mode given to open would not, as the umask is applied
    // there.
    if (::fchmod(target.fd, mode) != 0) {
        fail(to);
    }
    // The times go on after the last write, which would otherwise move the modification time to
    // now.
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::futimens(target.fd, times) != 0) {
        fail(to);
    }
}

void copyLink(const Path& from, const Path& to, const struct stat& status) {
    // One byte more than the size that lstat gave shows whether the text was cut: for a 10-byte
    // link the buffer has 11, so a result of 10 is whole and 11 may be only a part.
    Path target(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
    if (length < 0) {
        fail(from);
    }
    if (length >= target.size()) {
        // The link changed while it was read.
        fail(EAGAIN, from);
    }
    target.truncate(length);
    if (::symlink(target.constData(), to.constData()) != 0) {
        fail(to);
    }
    setTimes(to, status);
}

// Recurses with three paths in step: source, target and the key into `modes`. The target must not
// exist yet; an entry that is no file, link or folder ends the copy with ENOTSUP.
void copyTree(const Path& from, const Path& to, const Path& relative, const Modes& modes) {
    const struct stat status = statusOf(from);
    // An entry without a recorded mode keeps the one it has on disk. The mask drops the type,
    // set-id and sticky bits, so 04755 becomes 0755.
    const unsigned mode = modes.value(relative, status.st_mode) & 0777;
    if (S_ISREG(status.st_mode)) {
        copyFile(from, to, status, mode);
    } else if (S_ISLNK(status.st_mode)) {
        copyLink(from, to, status);
    } else if (S_ISDIR(status.st_mode)) {
        // Writable by us while it fills; its own mode and time come last.
        if (::mkdir(to.constData(), 0700) != 0) {
            fail(to);
        }
        for (const Path& name : namesIn(from)) {
            copyTree(join(from, name), join(to, name),
                     relative.isEmpty() ? name : join(relative, name), modes);
        }
        // Follows the children because a mode such as 0555 would stop them from being created; the
        // times come after that, since each new child changes the folder's modification time.
        if (::chmod(to.constData(), mode) != 0) {
            fail(to);
        }
        setTimes(to, status);
    } else {
        fail(ENOTSUP, from);
    }
}

// Empties the open folder `folder`, one level at a time relative to its parent, so that no
// path ever grows past the system's length limit however deep the tree goes. `shown` names the
// folder in errors.
void emptyAt(int folder, const Path& shown) {
    // The names are collected before the first removal, so the listing is not read while the
    // folder shrinks.
    for (const Path& name : namesAt(folder, shown)) {
        struct stat status {};
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(join(shown, name));
        }
        // Links end up here too, as AT_SYMLINK_NOFOLLOW reports the link itself; the link goes and
        // its target stays.
        if (!S_ISDIR(status.st_mode)) {
            if (::unlinkat(folder, name.constData(), 0) != 0) {
                fail(join(shown, name));
            }
            continue;
        }
        // A read-only folder cannot be emptied until it is writable again.
        if ((status.st_mode & 0700) != 0700 && ::fchmodat(folder, name.constData(), 0700, 0) != 0) {
            fail(join(shown, name));
        }
        const Descriptor inner(
            ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.fd < 0) {
            fail(join(shown, name));
        }
        emptyAt(inner.fd, join(shown, name));
        if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0) {
            fail(join(shown, name));
        }
    }
}

// A path that does not exist counts as removed, so the call can be repeated. Folders left
// read-only by makeReadOnly are opened up again on the way down, the top one here and the inner
// ones in emptyAt.
void removeTree(const Path& path) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        if (errno == ENOENT) {
            return;
        }
        fail(path);
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlink(path.constData()) != 0) {
            fail(path);
        }
        return;
    }
    if ((status.st_mode & 0700) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        fail(path);
    }
    {
        const Descriptor folder(
            ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.fd < 0) {
            fail(path);
        }
        emptyAt(folder.fd, path);
    }
    if (::rmdir(path.constData()) != 0) {
        fail(path);
    }
}

// Records the full old mode and then clears the write bits: 0755 becomes 0555 and 0644 becomes
// 0444. Links are left out, because chmod would act on their target.
void readOnly(const Path& path, const Path& relative, Modes& modes) {
    const struct stat status = statusOf(path);
    if (S_ISLNK(status.st_mode)) {
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        for (const Path& name : namesIn(path)) {
            readOnly(join(path, name), relative.isEmpty() ? name : join(relative, name), modes);
        }
    }
    // Stored before the change under the same relative path that copyTree looks up; recorded
    // afterwards, it would only give the read-only mode back.
    modes.insert(relative, status.st_mode);
    if (::chmod(path.constData(), status.st_mode & 0555) != 0) {
        fail(path);
    }
}

// A folder is reported before what it holds, so `visit` can refuse it by throwing before anything
// inside is read.
void walkTree(const Path& root, const Path& relative,
              const std::function<void(const QByteArray&, Kind)>& visit) {
    const Path folder = relative.isEmpty() ? root : join(root, relative);
    for (const Path& name : namesIn(folder)) {
        const Path inner = relative.isEmpty() ? name : join(relative, name);
        const struct stat status = statusOf(join(root, inner));
        if (S_ISDIR(status.st_mode)) {
            visit(inner, Kind::Folder);
            walkTree(root, inner, visit);
        } else if (S_ISREG(status.st_mode)) {
            visit(inner, Kind::File);
        } else if (S_ISLNK(status.st_mode)) {
            visit(inner, Kind::Link);
        } else {
            visit(inner, Kind::Other);
        }
    }
}

// Resolves every link on the way and needs the end to exist, so a dangling or circular link gives
// nothing.
std::optional<Path> realPath(const Path& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved) == nullptr) {
        return std::nullopt;
    }
    return Path(resolved);
}

}  // namespace

void copy(const QString& from, const QString& to, const Modes& modes) {
    const Path source = QFile::encodeName(from);
    const Path target = QFile::encodeName(to);
    if (!S_ISDIR(statusOf(source).st_mode)) {
        fail(ENOTDIR, source);
    }
    // Checked outside the try block, so that the clean-up below does not delete a tree that was
    // there before this call.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0) {
        fail(EEXIST, target);
    }
    try {
        copyTree(source, target, {}, modes);
    } catch (...) {
        // What was copied so far is removed again, and a failure in doing so is swallowed so that
        // the rethrow carries the original error.
        try {
            removeTree(target);
        } catch (...) {
            // The first failure is the one to tell.
        }
        throw;
    }
}

void remove(const QString& path) {
    removeTree(QFile::encodeName(path));
}

Modes makeReadOnly(const QString& path) {
    Modes modes;
    readOnly(QFile::encodeName(path), {}, modes);
    return modes;
}

// Compares both ends after resolving them, so links in the root's own path do no harm; if either
// cannot be resolved, the answer is no.
bool staysInside(const QString& root, const QString& link) {
    const std::optional<Path> top = realPath(QFile::encodeName(root));
    const std::optional<Path> end = realPath(QFile::encodeName(link));
    if (!top || !end) {
        return false;
    }
    // The added slash keeps siblings apart: with the root "/m/App", "/m/App2/x" does not start
    // with "/m/App/". A root of "/" already ends in one.
    return *end == *top || end->startsWith(*top == "/" ? *top : *top + '/');
}

// Works on the text alone, so neither the link nor its target has to exist. It does not know
// whether a part is itself a link, which staysInside finds out on disk.
bool namesInside(const QByteArray& link, const QByteArray& target) {
    if (target.isEmpty() || target.startsWith('/')) {
        return false;
    }
    // Depth below the top of the folder that holds the link.
    qsizetype depth = link.count('/');
    // For the link "a/b/l" the depth starts at 2: "../../c" goes 1, 0, 1 and passes, while
    // "../../../c" reaches -1 and fails. Testing at every step also refuses a target that leaves
    // the top and comes back in.
    for (const QByteArray& part : target.split('/')) {
        if (part.isEmpty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else {
            ++depth;
        }
    }
    return true;
}

void walk(const QString& root, const std::function<void(const QByteArray&, Kind)>& visit) {
    walkTree(QFile::encodeName(root), {}, visit);
}

}  // namespace FileTree
