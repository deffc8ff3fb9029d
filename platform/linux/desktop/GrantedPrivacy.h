#pragma once

#include "platform/Privacy.h"

// Outside sandboxes a Linux desktop has no per-application microphone permission.
class GrantedPrivacy : public Privacy {
public:
    MicrophoneAccess microphoneAccess() override { return MicrophoneAccess::Authorized; }
    QCoro::Task<bool> requestMicrophoneAccess() override { co_return true; }
};
