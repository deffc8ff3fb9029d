#pragma once

#include <memory>

#include "platform/Platform.h"
#include "platform/SignalSources.h"

// The desktop's pieces with each absent one replaced by its null object (platform/null/), so
// that the logic uses every piece without asking whether it is there.
Platform withNullObjects(Platform platform);
SignalSources withNullObjects(SignalSources sources);

// `piece`, or `Null` in its place when there is none.
template <class Null, class Interface>
std::shared_ptr<Interface> orNull(std::shared_ptr<Interface> piece) {
    if (!piece) {
        piece = std::make_shared<Null>();
    }
    return piece;
}
