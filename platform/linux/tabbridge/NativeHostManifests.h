#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Registers our native-messaging host with the user's Chromium-family browsers, so that our
// extension may start it.
namespace NativeHostManifests {

// Our host inside this application's bundle (Contents/Helpers).
QString bundledHost();
// The host's manifest: its name, the host executable and the one extension allowed to start it.
QByteArray manifest(const QString& hostPath);
// Writes the manifest into the NativeMessagingHosts folder of each browser whose configuration
// folder exists under `configHome` (the user's ~/.config by default), replacing an older one.
// Returns the manifests written or already current.
QStringList install(const QString& hostPath, const QString& configHome = QString());

}  // namespace NativeHostManifests
