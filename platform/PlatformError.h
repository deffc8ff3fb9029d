#pragma once

#include "platform/Error.h"

// A failure of an operating-system facility, passed on with its own domain, code and text.
class PlatformError : public Error {
public:
    PlatformError(QString domain, int code, QString description)
        : Error(std::move(description)), domain_(std::move(domain)), code_(code) {}

    const QString& domain() const { return domain_; }
    int code() const { return code_; }

private:
    QString domain_;
    int code_;
};
