#pragma once

#include <QByteArray>
#include <QString>

#include "platform/base/Error.h"

// A release feed's answer that is not a release descriptor; the description says why, for the
// user.
class ReleaseDecodingError : public Error {
public:
    using Error::Error;
};

// The newest published release as the feed describes it.
struct MacRelease {
    QString current;  // newest version, "major.minor.patch"
    QString minimum;  // oldest version that may still record
    QString sha256;   // digest of the installer image of `current`, hexadecimal, either case

    // The feed's JSON object: the three keys are required texts, others are ignored. Throws
    // `ReleaseDecodingError` otherwise.
    static MacRelease decode(const QByteArray& json);

    // Whether `text` is a version text: three numbers without leading zeros, the first two of at
    // most 3 digits, the last of at most 5.
    static bool valid(const QString& text);

    // Throws RecorderError("Некорректные данные версии.") unless both versions are valid, the
    // minimum is not above the current one and the digest is 64 hexadecimal digits.
    void validate() const;

    friend bool operator==(const MacRelease&, const MacRelease&) = default;
};

// Orders version texts: runs of digits compare by their numeric value, other characters one by
// one by their code; the same whatever the locale. Negative, 0 or positive as `a` is below,
// equal to or above `b`.
int compareVersions(const QString& a, const QString& b);

inline bool versionBelow(const QString& a, const QString& b) {
    return compareVersions(a, b) < 0;
}
