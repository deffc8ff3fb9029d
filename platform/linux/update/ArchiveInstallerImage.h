#pragma once

#include <QHash>
#include <QString>
#include <mutex>

#include "platform/InstallerImage.h"
#include "platform/base/UpdateLimits.h"

// The installer image here is a gzip-compressed tar archive that holds "Vornic Dededada.app"
// (it keeps the name that the download site gives it). Attaching unpacks it into the mount
// point and makes that tree read-only; an archive with anything that could reach outside the
// mount point (an absolute name, "..", a link leading out, a hard link to anything but a file
// unpacked before it, a device or a pipe) is refused whole, and nothing of it stays. A copy out
// of an image attached by the same object gets the modes that the archive gave, not the
// read-only ones of the unpacked tree. An image holds "Vornic Dededada.app" and nothing else,
// within the limits given: more entries, deeper paths or more bytes unpacked are refused as
// soon as they show, before the disk fills.
class ArchiveInstallerImage : public InstallerImage {
public:
    explicit ArchiveInstallerImage(UpdateLimits limits = UpdateLimits::ofBuild());

    [[nodiscard]] bool attach(const QString& image, const QString& mountPoint) override;
    [[nodiscard]] bool copy(const QString& from, const QString& to) override;
    [[nodiscard]] bool detach(const QString& mountPoint) override;
    // Removes the folders in `mounts` named by an upper-case UUID, of this user, that hold
    // nothing but the application: the mount points of a run that was killed.
    void sweep(const QString& mounts) override;

    // The bundle's name inside every image.
    static QString bundleName();

    // Writes the bundle at `bundle` into a new image at `image` under bundleName(): folders,
    // files and links in name order, modes without set-id bits, times kept, no owner names and
    // no time in the compression header, so that the same bundle always gives the same bytes.
    // Throws the posix PlatformError.
    static void pack(const QString& bundle, const QString& image);

private:
    UpdateLimits limits_;
    std::mutex mutex_;
    // The modes of each attached tree before it was made read-only, by its canonical path.
    QHash<QByteArray, QHash<QByteArray, unsigned>> attached_;
};
