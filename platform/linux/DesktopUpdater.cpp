/*
 * Supplies the updater with this desktop's versions of its three platform interfaces. Each call
 * builds a new object, and the signature check gets its key hash as a literal fixed when
 * compiling.
 */
#include "platform/linux/DesktopUpdater.h"

#include "platform/linux/ArchiveInstallerImage.h"
#include "platform/linux/Ed25519ManifestSignature.h"
#include "platform/linux/LinuxApplicationBundles.h"

std::shared_ptr<InstallerImage> desktopInstallerImage() {
    return std::make_shared<ArchiveInstallerImage>();
}

std::shared_ptr<CodeSignature> desktopCodeSignature() {
    return std::make_shared<Ed25519ManifestSignature>(QStringLiteral(VORNIC_UPDATE_KEY_SHA256));
}

std::shared_ptr<ApplicationBundles> desktopApplicationBundles() {
    return std::make_shared<LinuxApplicationBundles>();
}
