#pragma once

#include "platform/Error.h"

// The request never got an answer: no connection, a time-out, a dropped connection or a
// cancelled request. `code` is the network layer's own error code.
class TransportError : public Error {
public:
    TransportError(int code, QString description) : Error(std::move(description)), code_(code) {}

    int code() const { return code_; }

private:
    int code_;
};
