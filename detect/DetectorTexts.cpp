/*
 * Builds the Russian status lines from provider and browser names, keeping no state between calls.
 */
#include "detect/DetectorTexts.h"

#include "detect/MeetingRules.h"

namespace DetectorTexts {

QString meetingStatus(const QSet<QString>& providers) {
    if (providers.isEmpty()) {
        return QStringLiteral("Встреча пока не обнаружена.");
    }
    // A QSet has no fixed iteration order, so without sorting the same meetings could give a
    // different text on each pass.
    QStringList names(providers.cbegin(), providers.cend());
    names.sort();
    return QStringLiteral("Обнаружена встреча: ") + names.join(QStringLiteral(", ")) +
           QLatin1Char('.');
}

QString browserAccessNote(const QStringList& refused, const QStringList& failed) {
    if (!refused.isEmpty()) {
        return QStringLiteral(
                   "Для распознавания вкладок разрешите Vornic Dededada управлять браузером: ") +
               refused.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    // Reached only when nothing was refused, so one refusal hides the failed reads.
    if (!failed.isEmpty()) {
        return QStringLiteral("Не удалось прочитать адрес вкладки: ") +
               failed.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    return {};
}

QString browserName(const QString& bundle) {
    // An unknown identifier comes back in its original case.
    return MeetingRules::browsers().value(bundle.toLower(), bundle);
}

}  // namespace DetectorTexts
