#pragma once

#include <memory>

#include "platform/Platform.h"
#include "service/API.h"
#include "service/SessionVault.h"

class Settings;

namespace test {

// The service client the application builds at its start: `origin`, with the session kept in
// the platform's secret store.
inline std::unique_ptr<API> serviceClient(const QString& origin, const Platform& platform,
                                          Settings& settings) {
    return std::make_unique<API>(origin, SessionVault::forBundle(platform.secretStore, settings));
}

}  // namespace test
