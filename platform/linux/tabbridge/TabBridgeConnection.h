#pragma once

#include <QString>
#include <memory>

#include "platform/base/OwnedFd.h"

// A connection to the native-messaging host listening on `socketPath` that our extension started
// in the browser of `browserProcessID`; nullptr when there is none. Only a host of this user that
// the browser itself started is trusted: any other process could sit on that socket.
std::unique_ptr<OwnedFd> connectToTabBridge(const QString& socketPath, qint64 browserProcessID);
