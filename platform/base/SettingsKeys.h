#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

class Settings;

// Every settings key of the system. The table below gives each one's type and the value that
// counts when it is absent; the store, these readers and the preferences' switches take their
// defaults from it alone.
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
// The desktop portal's token for the display chosen last: it grants nothing by itself, the
// desktop's permission store decides whether it still holds.
inline const QString displayRestoreToken = QStringLiteral("displayRestoreToken");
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

// One row of the table: the key and the value it has when absent (its type is the row's type).
struct Definition {
    QString key;
    QJsonValue fallback;
};

const QList<Definition>& table();
// The row's value for `key`; `QJsonValue::Undefined` for a key the table does not hold.
QJsonValue fallback(const QString& key);

enum class Scheme { Dark, Light, System };

// "system" follows the desktop, "light" is light, anything else (absent, "dark", "blue") dark.
Scheme scheme(const Settings& settings);
QString themeName(const Settings& settings);  // the stored text, "dark" when absent

// Switches bound by views: the stored Boolean, or the table's value when absent or not a
// Boolean.
bool boundBoolean(const Settings& settings, const QString& key);
bool meetingPromptsOn(const Settings& settings);
bool meetingTabsOn(const Settings& settings);
bool meetingAutoStartOn(const Settings& settings);
bool meetingAutoStopOn(const Settings& settings);
bool autoUpdateOn(const Settings& settings);
bool showRecordingTimerOn(const Settings& settings);
bool startAtLoginOn(const Settings& settings);

// The stored number of bytes, or the table's value when absent, not a number or negative.
qint64 freeSpaceToStartBytes(const Settings& settings);
qint64 freeSpaceToRecordBytes(const Settings& settings);

}  // namespace SettingsKeys
