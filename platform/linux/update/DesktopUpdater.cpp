/*
 * Chooses the Linux classes behind the updater's three interfaces, so that callers hold only the
 * base types; the signature check is the one that may be null.
 */
#include "platform/linux/update/DesktopUpdater.h"

#include "platform/linux/update/ArchiveInstallerImage.h"
#include "platform/linux/update/Ed25519ManifestSignature.h"
#include "platform/linux/update/LinuxApplicationBundles.h"

std::shared_ptr<InstallerImage> desktopInstallerImage() {
    return std::make_shared<ArchiveInstallerImage>(UpdateLimits::ofBuild());
}

std::shared_ptr<CodeSignature> desktopCodeSignature() {
    // QStringLiteral needs the build setting to expand to a quoted string literal, even when no
    // key is set.
    const QString pin = QStringLiteral(VORNIC_UPDATE_KEY_SHA256);
    if (pin.isEmpty()) {
        // Nothing could pass: no release is downloaded or unpacked at all.
        return nullptr;
    }
    return std::make_shared<Ed25519ManifestSignature>(pin);
}

std::shared_ptr<ApplicationBundles> desktopApplicationBundles(const QString& identifier) {
    return std::make_shared<LinuxApplicationBundles>(identifier);
}
