#pragma once

#include <QString>
#include <ostream>

// Failure messages show texts, not the bytes of the QString object.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
