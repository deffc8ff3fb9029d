#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

// Base of every error the system raises: the text shown to the user is `description()`.
class Error : public std::exception {
public:
    explicit Error(QString description);

    const QString& description() const { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString description_;
    QByteArray utf8_;
};

// The error held by `error` when it is an `E` (or derives from one), nothing otherwise.
template <typename E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& matching) {
        return matching;
    } catch (...) {
        return std::nullopt;
    }
}

// The description of any caught exception, for status lines.
QString describe(const std::exception& error);
QString describe(const std::exception_ptr& error);
