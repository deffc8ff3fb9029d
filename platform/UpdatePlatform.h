#pragma once

#include <memory>

#include "platform/ApplicationBundles.h"
#include "platform/CodeSignature.h"
#include "platform/InstallerImage.h"

// What installing an update needs of the operating system. A build without one of them still
// checks for releases; installing then fails with a note.
struct UpdatePlatform {
    std::shared_ptr<InstallerImage> image;
    std::shared_ptr<CodeSignature> signature;
    std::shared_ptr<ApplicationBundles> bundles;

    bool complete() const { return image && signature && bundles; }
};
