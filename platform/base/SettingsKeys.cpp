/*
 * Holds the defaults of the settings and the typed readers built on them. The readers go through
 * Settings::value, which looks up the row here and replaces a stored value of another type with
 * the row's own. A row's JSON type therefore matters as much as its value.
 */
#include "platform/base/SettingsKeys.h"

#include "platform/base/Settings.h"

namespace SettingsKeys {

// Built on the first call and shared afterwards. The byte counts are 1 << 30 = 1073741824 (1 GiB)
// and 256 << 20 = 268435456 (256 MiB), held as JSON numbers.
const QList<Definition>& table() {
    static const QList<Definition> rows{
        {theme, QStringLiteral("dark")},
        {meetingPrompts, true},
        {meetingTabs, false},
        {meetingAutoStart, false},
        {meetingAutoStop, false},
        {autoUpdate, true},
        {showRecordingTimer, true},
        {micID, QString()},
        {muteSystem, false},
        {muteMic, false},
        {alwaysChooseDisplay, false},
        {attemptedSessionHelperMigration, false},
        {updateFailure, QString()},
        {displayRestoreToken, QString()},
        {startAtLogin, true},
        {freeSpaceToStart, double(qint64(1) << 30)},
        {freeSpaceToRecord, double(qint64(256) << 20)},
    };
    return rows;
}

QJsonValue fallback(const QString& key) {
    for (const Definition& row : table()) {
        if (row.key == key) {
            return row.fallback;
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

QString themeName(const Settings& settings) {
    return settings.value(theme).toString();
}

// The comparison is exact, so a stored "Light" gives Dark.
Scheme scheme(const Settings& settings) {
    const QString name = themeName(settings);
    if (name == QLatin1String("system")) {
        return Scheme::System;
    }
    if (name == QLatin1String("light")) {
        return Scheme::Light;
    }
    return Scheme::Dark;
}

// Stricter than Settings::boolean: a stored 0 for meetingPrompts is not a Boolean, so the table's
// true counts here, while Settings::boolean reads it as false.
bool boundBoolean(const Settings& settings, const QString& key) {
    return settings.value(key).toBool();
}

bool meetingPromptsOn(const Settings& settings) {
    return boundBoolean(settings, meetingPrompts);
}
bool meetingTabsOn(const Settings& settings) {
    return boundBoolean(settings, meetingTabs);
}
bool meetingAutoStartOn(const Settings& settings) {
    return boundBoolean(settings, meetingAutoStart);
}
bool meetingAutoStopOn(const Settings& settings) {
    return boundBoolean(settings, meetingAutoStop);
}
bool autoUpdateOn(const Settings& settings) {
    return boundBoolean(settings, autoUpdate);
}
bool showRecordingTimerOn(const Settings& settings) {
    return boundBoolean(settings, showRecordingTimer);
}
bool startAtLoginOn(const Settings& settings) {
    return boundBoolean(settings, startAtLogin);
}

namespace {

// The stored number of bytes; the table's when absent, not a number or negative.
qint64 bytes(const Settings& settings, const QString& key) {
    const QJsonValue value = settings.value(key);
    // Settings::value has already replaced a wrong type, so only negatives are left to catch: -1
    // for freeSpaceToStart gives 1073741824. Zero is kept.
    return value.toDouble() >= 0 ? qint64(value.toDouble()) : qint64(fallback(key).toDouble());
}

}  // namespace

qint64 freeSpaceToStartBytes(const Settings& settings) {
    return bytes(settings, freeSpaceToStart);
}
qint64 freeSpaceToRecordBytes(const Settings& settings) {
    return bytes(settings, freeSpaceToRecord);
}

}  // namespace SettingsKeys
