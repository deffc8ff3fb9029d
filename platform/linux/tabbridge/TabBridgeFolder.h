#pragma once

#include <QString>
#include <QStringList>

// Where the native-messaging hosts of the user's browsers listen, in a folder that only the user
// may enter. A browser process runs one host per profile that has our extension, so each host's
// socket is named after the browser process and the host itself.
namespace TabBridgeFolder {

// $XDG_RUNTIME_DIR/vornic-dededada, or /tmp/vornic-<uid> without a runtime folder.
QString path();
// Creates the folder with mode 0700 if missing; false when it exists but is not a folder of
// this user closed to everybody else.
bool prepare(const QString& folder);
QString socketPath(const QString& folder, qint64 browserProcessID, qint64 hostProcessID);
// The sockets of every host of that browser process now in the folder, in a stable order.
QStringList hostSockets(const QString& folder, qint64 browserProcessID);

}  // namespace TabBridgeFolder
