#pragma once

#include <QString>

// Checks that an application bundle is signed by the maker's pinned key and that every file
// in it is the one that was signed: nothing changed, nothing missing, nothing added.
class CodeSignature {
public:
    virtual ~CodeSignature() = default;

    // True when `bundle` passes, false when the check ran and rejected it. Throws the
    // platform's error when the check could not be run. Blocks: call it off the window's thread.
    [[nodiscard]] virtual bool verify(const QString& bundle) const = 0;
};
