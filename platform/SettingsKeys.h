#pragma once

#include <QString>

class Settings;

// Every settings key of the system, with the value that counts when it is absent.
namespace SettingsKeys {

inline const QString theme = QStringLiteral("theme");
inline const QString meetingPrompts = QStringLiteral("meetingPrompts");
inline const QString meetingTabs = QStringLiteral("meetingTabs");
inline const QString meetingAutoStart = QStringLiteral("meetingAutoStart");
inline const QString meetingAutoStop = QStringLiteral("meetingAutoStop");
inline const QString autoUpdate = QStringLiteral("autoUpdate");
inline const QString showRecordingTimer = QStringLiteral("showRecordingTimer");
inline const QString micID = QStringLiteral("micID");
inline const QString muteSystem = QStringLiteral("muteSystem");
inline const QString muteMic = QStringLiteral("muteMic");
inline const QString alwaysChooseDisplay = QStringLiteral("alwaysChooseDisplay");
// Whether the desktop starts the application (hidden) when the user logs in.
inline const QString startAtLogin = QStringLiteral("startAtLogin");
// Free bytes the recordings folder's disk must have for a recording to start, and below which a
// running recording is stopped and kept.
inline const QString freeSpaceToStart = QStringLiteral("freeSpaceToStart");
inline const QString freeSpaceToRecord = QStringLiteral("freeSpaceToRecord");
inline const QString attemptedSessionHelperMigration =
    QStringLiteral("attemptedSessionHelperMigration");
// Why the last update was taken back, left by the version that took it back for the next start.
inline const QString updateFailure = QStringLiteral("updateFailure");

enum class Scheme { Dark, Light, System };

// "system" follows the desktop, "light" is light, anything else (absent, "dark", "blue") dark.
Scheme scheme(const Settings& settings);
QString themeName(const Settings& settings);  // the stored text, "dark" when absent

// Keys bound by views: the stored Boolean, or the default when absent or not a Boolean.
bool meetingPromptsOn(const Settings& settings);      // default true
bool meetingTabsOn(const Settings& settings);         // default false
bool meetingAutoStartOn(const Settings& settings);    // default false
bool meetingAutoStopOn(const Settings& settings);     // default false
bool autoUpdateOn(const Settings& settings);          // default true
bool showRecordingTimerOn(const Settings& settings);  // default true
bool startAtLoginOn(const Settings& settings);        // default true

// The stored number of bytes, or the default when absent, not a number or negative.
qint64 freeSpaceToStartBytes(const Settings& settings);   // default 1 GiB
qint64 freeSpaceToRecordBytes(const Settings& settings);  // default 256 MiB

// The stored Boolean of a bound key, or `fallback` when absent or of another type.
bool boundBoolean(const Settings& settings, const QString& key, bool fallback);

}  // namespace SettingsKeys
