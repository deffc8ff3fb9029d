#pragma once

#include <memory>

#include "platform/ApplicationBundles.h"
#include "platform/CodeSignature.h"
#include "platform/InstallerImage.h"

// The updater's facilities on this desktop. The signature check pins the key of the build
// setting VORNIC_UPDATE_KEY_SHA256; a build without one has no signature check, so that it
// downloads no update at all.
std::shared_ptr<InstallerImage> desktopInstallerImage();
std::shared_ptr<CodeSignature> desktopCodeSignature();
// `identifier` is this build's own: the running bundle must carry it to be updated.
std::shared_ptr<ApplicationBundles> desktopApplicationBundles(const QString& identifier);
