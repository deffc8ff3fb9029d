#pragma once

#include <QtGlobal>

// The status codes of the tab bridge (see BrowserTabs.h).
namespace ScriptingStatus {

constexpr qint64 noApplication = -600;
constexpr qint64 unreadable = -1708;
constexpr qint64 timedOut = -1712;
constexpr qint64 refused = -1743;

}  // namespace ScriptingStatus
