#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

#include "platform/SignalSources.h"

// The preferences window's check that Google Chrome's tabs can be read: asks for permission,
// reads the active tab of each window and writes what it found, step by step, through
// `setNote` on the caller's thread. The browser is asked on detection's threads, so `setNote` may
// be called after the window that asked is gone: it must check for that. Every source must be
// there (withNullObjects).
QCoro::Task<void> checkChrome(SignalSources sources, std::function<void(const QString&)> setNote);
