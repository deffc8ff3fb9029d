#pragma once

#include <QtGlobal>

// Told about every request to a scripted browser that failed, with the failure's status code
// (see BrowserTabs.h for the codes). Called on the thread that made the request.
class ScriptingDelegate {
public:
    virtual ~ScriptingDelegate() = default;

    virtual void eventDidFail(qint64 code) = 0;
};
