/*
 * Reads typed values out of Settings, so that an entry of the wrong JSON type yields a default
 * instead of an error. The Boolean readers go through boundBoolean, the two byte limits through a
 * file-local helper, and scheme through themeName. Nothing is cached here, so a changed setting
 * counts from the next call.
 */
#include "platform/SettingsKeys.h"

#include "platform/Settings.h"

namespace SettingsKeys {

QString themeName(const Settings& settings) {
    return settings.string(theme).value_or(QStringLiteral("dark"));
}

Scheme scheme(const Settings& settings) {
    const QString name = themeName(settings);
    // The comparison is case-sensitive: a stored "Light" gives Dark, while themeName still returns
    // "Light".
    if (name == QLatin1String("system")) {
        return Scheme::System;
    }
    if (name == QLatin1String("light")) {
        return Scheme::Light;
    }
    return Scheme::Dark;
}

bool boundBoolean(const Settings& settings, const QString& key, bool fallback) {
    const QJsonValue value = settings.object(key);
    // Nothing is converted: a stored 1 or "true" gives the fallback.
    return value.isBool() ? value.toBool() : fallback;
}

bool meetingPromptsOn(const Settings& settings) {
    return boundBoolean(settings, meetingPrompts, true);
}
bool meetingTabsOn(const Settings& settings) {
    return boundBoolean(settings, meetingTabs, false);
}
bool meetingAutoStartOn(const Settings& settings) {
    return boundBoolean(settings, meetingAutoStart, false);
}
bool meetingAutoStopOn(const Settings& settings) {
    return boundBoolean(settings, meetingAutoStop, false);
}
bool autoUpdateOn(const Settings& settings) {
    return boundBoolean(settings, autoUpdate, true);
}
bool showRecordingTimerOn(const Settings& settings) {
    return boundBoolean(settings, showRecordingTimer, true);
}
bool startAtLoginOn(const Settings& settings) {
    return boundBoolean(settings, startAtLogin, true);
}

namespace {

qint64 bytes(const Settings& settings, const QString& key, qint64 fallback) {
    const QJsonValue value = settings.object(key);
    // Zero is kept as a valid limit, and fractions are cut off: 1.9 becomes 1.
    return value.isDouble() && value.toDouble() >= 0 ? qint64(value.toDouble()) : fallback;
}

}  // namespace

qint64 freeSpaceToStartBytes(const Settings& settings) {
    return bytes(settings, freeSpaceToStart, qint64(1) << 30);
}
qint64 freeSpaceToRecordBytes(const Settings& settings) {
    // 256 * 2^20 = 268435456 bytes, a quarter of the default needed to start.
    return bytes(settings, freeSpaceToRecord, qint64(256) << 20);
}

}  // namespace SettingsKeys
