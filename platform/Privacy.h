#pragma once

#include <QCoro/QCoroTask>

enum class MicrophoneAccess { Authorized, NotDetermined, Denied, Restricted };

// The operating system's privacy permissions for capture.
class Privacy {
public:
    virtual ~Privacy() = default;

    virtual MicrophoneAccess microphoneAccess() = 0;
    // Asks the user once; true when access was granted.
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
};
