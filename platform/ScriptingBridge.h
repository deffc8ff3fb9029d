#pragma once

#include <QtGlobal>
#include <memory>

#include "platform/ScriptableBrowser.h"

// Reaches running browsers through their scripting interface. Safe to call from any thread;
// both calls may block while a browser answers.
class ScriptingBridge {
public:
    virtual ~ScriptingBridge() = default;

    // The scripting connection to the browser of this process; nullptr when there is no
    // scriptable application with that process. `safari` picks Safari's vocabulary where the
    // platform has one.
    virtual std::unique_ptr<ScriptableBrowser> application(qint32 processID, bool safari) = 0;
    // 0 when this application may script that browser, otherwise the refusal's status code.
    virtual qint32 permissionToAutomate(qint32 processID) = 0;
};
