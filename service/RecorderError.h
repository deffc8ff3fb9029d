#pragma once

#include <optional>

#include "platform/base/Error.h"

// The system's own failure: a finished Russian sentence for the user, and the HTTP status that
// caused it (0 for an answer that was not HTTP; absent for errors raised outside the client).
class RecorderError : public Error {
public:
    explicit RecorderError(QString message, std::optional<int> status = std::nullopt)
        : Error(std::move(message)), status_(status) {}

    const QString& message() const { return description(); }
    std::optional<int> status() const { return status_; }

private:
    std::optional<int> status_;
};
