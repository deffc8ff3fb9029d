/*
 * Decodes a release descriptor from JSON, checks its contents and orders version texts. Decoding
 * settles only that the fields exist and are texts, so a decoded release still has to pass
 * validation before its versions or digest are relied on. Validation in turn uses the comparison,
 * which accepts arbitrary text and keeps no state between calls.
 */
#include "update/MacRelease.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "service/RecorderError.h"

namespace {

// A JSON null counts as present, so it gets the second message, not the first. An empty text
// passes here and fails later in `validate`.
QString requiredText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) {
        throw ReleaseDecodingError(QStringLiteral("В данных версии нет поля «%1».").arg(key));
    }
    if (!value.isString()) {
        throw ReleaseDecodingError(
            QStringLiteral("Поле «%1» в данных версии должно быть текстом.").arg(key));
    }
    return value.toString();
}

// The whole text, not a text with a line break after the match, which "$" would allow.
bool matchesWhole(const QRegularExpression& rule, const QString& text) {
    const QRegularExpressionMatch match = rule.match(text);
    return match.hasMatch() && match.capturedEnd() == text.size();
}

// ASCII digits only: `QChar::isDigit` would also accept digits of other scripts, whose codes don't
// fit the comparison below.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

MacRelease MacRelease::decode(const QByteArray& json) {
    QJsonParseError parsing{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsing);
    if (parsing.error != QJsonParseError::NoError) {
        throw ReleaseDecodingError(QStringLiteral("Данные версии не читаются как JSON."));
    }
    if (!document.isObject()) {
        throw ReleaseDecodingError(QStringLiteral("Данные версии должны быть объектом JSON."));
    }
    const QJsonObject object = document.object();
    MacRelease release;
    release.current = requiredText(object, QStringLiteral("current"));
    release.minimum = requiredText(object, QStringLiteral("minimum"));
    release.sha256 = requiredText(object, QStringLiteral("sha256"));
    return release;
}

bool MacRelease::valid(const QString& text) {
    static const QRegularExpression rule(
        QStringLiteral(R"(^(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,4})$)"));
    return matchesWhole(rule, text);
}

void MacRelease::validate() const {
    static const QRegularExpression digest(QStringLiteral("^[a-fA-F0-9]{64}$"));
    if (!valid(current) || !valid(minimum) || compareVersions(minimum, current) > 0 ||
        !matchesWhole(digest, sha256)) {
        throw RecorderError(QStringLiteral("Некорректные данные версии."));
    }
}

// Walks both texts at once, with `i` and `j` apart as soon as leading zeros differ. "1.9.0" is
// below "1.10.0": at the second number the runs are 1 and 2 digits long. A result of 0 doesn't
// mean identical texts: "1.02" equals "1.2".
int compareVersions(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros add nothing to a number; then the longer run is the larger, and runs
            // of one length compare digit by digit.
            while (i < a.size() && a[i] == QLatin1Char('0')) {
                ++i;
            }
            while (j < b.size() && b[j] == QLatin1Char('0')) {
                ++j;
            }
            qsizetype endA = i;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            qsizetype endB = j;
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // No conversion to an integer, so a run of any length cannot overflow. A zero has an
            // empty run left: 0 against 5 is length 0 against 1, hence below.
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            for (; i < endA; ++i, ++j) {
                if (a[i] != b[j]) {
                    return a[i] < b[j] ? -1 : 1;
                }
            }
            continue;
        }
        // Also reached when just one side is at a digit.
        if (a[i] != b[j]) {
            return a[i] < b[j] ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // All compared parts were equal, so the text with something left is larger: "1.2" is below
    // "1.2.0".
    if (i < a.size()) {
        return 1;
    }
    if (j < b.size()) {
        return -1;
    }
    return 0;
}
