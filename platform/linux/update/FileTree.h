#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

// Whole folders on disk, walked without following symbolic links. Every failure of the system
// throws the posix PlatformError for it.
namespace FileTree {

// Mode bits by path relative to the top of a tree ("" for the top itself, "a/b" below it); a
// copy uses the permission bits alone.
using Modes = QHash<QByteArray, unsigned>;

// Copies the tree at `from` (a folder) to `to`, which must not exist: modes (without set-id
// bits), modification times and symbolic links (as links) are kept. A tree holding anything
// but folders, regular files and symbolic links is refused with ENOTSUP. A copy that fails
// part way removes what it made. A folder or file with an entry in `modes` is given that mode
// instead of its own.
void copy(const QString& from, const QString& to, const Modes& modes = {});

// Removes the tree at `path` (nothing when there is none), giving its folders write permission
// back first so that a read-only tree goes too; each step is relative to its folder, so that no
// depth of the tree is too deep.
void remove(const QString& path);

// Takes the write permission off every folder and file of the tree at `path`, itself included;
// returns the modes they had, with their kind (S_IFDIR, S_IFREG).
Modes makeReadOnly(const QString& path);

// Whether the symbolic link at `link` leads to something that exists inside the folder `root`
// (or is `root`), following every link on the way. Both are absolute paths.
bool staysInside(const QString& root, const QString& link);

// Whether `target`, the text of a link at the relative path `link` in a tree, names a place in
// that tree when read without regard to other links: relative, never above the tree's top.
bool namesInside(const QByteArray& link, const QByteArray& target);

// What one walk step meets, by its path relative to the walk's top ("a/b").
enum class Kind { Folder, File, Link, Other };

// Calls `visit` for everything under `root` (not `root` itself), folders before their contents,
// names in byte order.
void walk(const QString& root,
          const std::function<void(const QByteArray& relative, Kind kind)>& visit);

}  // namespace FileTree
