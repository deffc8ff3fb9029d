/*
 * Converts a queue entry to compact JSON and back, and defines the text form of its id. `encoded`
 * and `decoded` share one reference date and the same four member names, so a change to either
 * side must be made to both. Input that does not fit goes through `damaged`, which throws with the
 * source's name and the reason.
 */
#include "service/Entry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include "platform/base/PlatformError.h"

namespace {

// The queue's dates count from the start of 2001 in UTC, as the desktop's date type does.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());

// Never returns, so the code after each check in `decoded` may rely on it having passed.
[[noreturn]] void damaged(const QString& source, const QString& reason) {
    throw PlatformError(QStringLiteral("queue"), 1,
                        QStringLiteral("Файл очереди «%1» повреждён: %2.").arg(source, reason));
}

}  // namespace

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> Entry::idFromText(const QString& text) {
    // QUuid::fromString also takes the braced form, and "$" would let a final line feed through.
    static const QRegularExpression plainForm(QRegularExpression::anchoredPattern(QStringLiteral(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    if (!plainForm.match(text).hasMatch()) {
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

// The date is stored in seconds with milliseconds as the fraction: 1500 ms after the reference
// becomes 1.5.
QByteArray Entry::encoded() const {
    const QJsonObject object{
        {QStringLiteral("id"), idText()},
        {QStringLiteral("owner"), owner},
        {QStringLiteral("date"), referenceDate.msecsTo(date) / 1000.0},
        {QStringLiteral("filename"), filename},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Entry Entry::decoded(const QByteArray& bytes, const QString& source) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        damaged(source, QStringLiteral("это не объект JSON"));
    }
    const QJsonObject object = document.object();
    // Types are checked first because toString would quietly turn a number or a missing member
    // into empty text.
    for (const char* text : {"id", "owner", "filename"}) {
        if (!object.value(QLatin1String(text)).isString()) {
            damaged(source, QStringLiteral("нет текста «%1»").arg(QLatin1String(text)));
        }
    }
    if (!object.value(QStringLiteral("date")).isDouble()) {
        damaged(source, QStringLiteral("нет числа «date»"));
    }
    const std::optional<QUuid> id =
        Entry::idFromText(object.value(QStringLiteral("id")).toString());
    // The all-zero UUID matches the plain form, so it needs its own refusal.
    if (!id || id->isNull()) {
        damaged(source, QStringLiteral("«id» не UUID"));
    }
    // Rounding restores the exact millisecond: 1.001 * 1000.0 falls just below 1001 in binary, and
    // truncation would give 1000.
    const double seconds = object.value(QStringLiteral("date")).toDouble();
    return Entry{*id, object.value(QStringLiteral("owner")).toString(),
                 referenceDate.addMSecs(qint64(std::llround(seconds * 1000.0))),
                 object.value(QStringLiteral("filename")).toString()};
}
