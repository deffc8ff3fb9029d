#pragma once

#include "platform/base/Error.h"

// A failure of an operating-system facility, passed on with its own domain and code. The
// description is the sentence for the user; `detail` keeps the facility's own technical text.
class PlatformError : public Error {
public:
    PlatformError(QString domain, int code, QString description, QString detail = {})
        : Error(std::move(description)),
          domain_(std::move(domain)),
          code_(code),
          detail_(std::move(detail)) {}

    const QString& domain() const { return domain_; }
    int code() const { return code_; }
    const QString& detail() const { return detail_; }

private:
    QString domain_;
    int code_;
    QString detail_;
};
