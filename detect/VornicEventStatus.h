#pragma once

#include "platform/ScriptingDelegate.h"

// The outcome of one scripting connection: its first failure, except that a refusal always
// replaces an earlier failure (a refused browser must read as refused, whatever failed before).
class VornicEventStatus : public ScriptingDelegate {
public:
    qint64 code() const { return code_; }

    void eventDidFail(qint64 code) override;

private:
    qint64 code_ = 0;
};
