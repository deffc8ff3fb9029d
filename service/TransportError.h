#pragma once

#include "platform/base/Error.h"

// The request never got an answer: no connection, a time-out, a dropped connection or a
// cancelled request. `code` is the network layer's own error code; the description is the
// sentence for the user and `detail` the network layer's own technical text.
class TransportError : public Error {
public:
    TransportError(int code, QString description, QString detail = {})
        : Error(std::move(description)), code_(code), detail_(std::move(detail)) {}

    int code() const { return code_; }
    const QString& detail() const { return detail_; }

private:
    int code_;
    QString detail_;
};
