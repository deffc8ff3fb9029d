#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

class Alerts;
class AudioDevices;
class Screens;
class Workspace;

// Small helpers that turn platform facts into the texts the windows show. None of them fails:
// each has a fallback text.

// "0 мин", "59 мин", "1 ч", "1 ч 30 мин": whole minutes of a length in milliseconds.
QString duration(qint64 milliseconds);

// The display's name, its size in pixels and " — основной" for the main display; a display
// that no connected screen has is called "Монитор".
QString monitorName(quint32 displayID, Screens& screens);

// The default output's name, "Системный звук macOS" when the sound server does not say.
QString outputDeviceName(AudioDevices& audio);

// The free space of the folder's file system (of its parent's while the folder does not exist
// yet) in decimal gigabytes, "—" when it cannot be read.
QString freeSpace(const QString& folder);

// Creates the folder with its parents and opens it in the file manager; a folder that cannot be
// created is reported in an error alert and nothing is opened. Both pieces must be there (a
// null object where the desktop has none).
void openFolder(const QString& folder, const std::shared_ptr<Workspace>& workspace,
                const std::shared_ptr<Alerts>& alerts);
