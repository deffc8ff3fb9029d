/*
 * Pulls the id out of a profile's JSON.
 */
#include "service/ServiceClient.h"

std::optional<QString> ServiceClient::profileId(const QJsonObject& profile) {
    const QJsonValue id = profile.value(QStringLiteral("id"));
    // A missing key, null or number fails; empty text passes.
    if (!id.isString()) {
        return std::nullopt;
    }
    return id.toString();
}
