#pragma once

#include <QString>

// The three steps that take the application out of a downloaded installer image: open the
// image read-only at a mount point, copy the application out with its attributes, close the
// image again. Each returns false when the step ran and failed, and throws the platform's
// error when it could not be run at all. They block: call them off the window's thread.
class InstallerImage {
public:
    virtual ~InstallerImage() = default;

    // Opens `image` read-only at `mountPoint`, a folder that the step creates itself.
    [[nodiscard]] virtual bool attach(const QString& image, const QString& mountPoint) = 0;
    // Copies the bundle at `from` to `to` (which does not exist yet), attributes included.
    [[nodiscard]] virtual bool copy(const QString& from, const QString& to) = 0;
    // Closes the image opened at `mountPoint`; nothing of it stays behind.
    [[nodiscard]] virtual bool detach(const QString& mountPoint) = 0;
    // Closes what a run that was killed left open in the folder `mounts`, where this
    // application's mount points are made. Never throws.
    virtual void sweep(const QString& mounts) = 0;
};
