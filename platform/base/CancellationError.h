#pragma once

#include "platform/base/Error.h"

// The user or the caller cancelled an operation; flows end quietly or with their own message.
class CancellationError : public Error {
public:
    CancellationError() : Error(QStringLiteral("Операция отменена.")) {}
};
