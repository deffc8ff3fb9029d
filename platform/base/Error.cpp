/*
 * Stores error texts and turns a caught exception of any type into text to show.
 */
#include "platform/base/Error.h"

// utf8_ is converted from the member, because the parameter is already moved from; description_
// must stay declared first.
Error::Error(QString description)
    : description_(std::move(description)), utf8_(description_.toUtf8()) {}

QString describe(const std::exception& error) {
    if (auto known = dynamic_cast<const Error*>(&error)) {
        return known->description();
    }
    return QString::fromUtf8(error.what());
}

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describe(caught);
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка.");
    }
}
