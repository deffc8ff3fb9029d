#pragma once

#include <QString>

// Where the native-messaging hosts of the user's browsers listen: one socket per browser
// process, in a folder that only the user may enter.
namespace TabBridgeFolder {

// $XDG_RUNTIME_DIR/vornic-dededada, or /tmp/vornic-<uid> without a runtime folder.
QString path();
// Creates the folder with mode 0700 if missing; false when it exists but is not a folder of
// this user closed to everybody else.
bool prepare(const QString& folder);
QString socketPath(const QString& folder, qint64 browserProcessID);

}  // namespace TabBridgeFolder
