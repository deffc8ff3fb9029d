#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Registers our native-messaging host with the user's browsers (the Chromium family and
// Firefox), so that our extension may start it.
namespace NativeHostManifests {

// Our host inside this application's bundle (Contents/Helpers).
QString bundledHost();
// The host's manifest for Chromium-family browsers: its name, the host executable and the one
// extension allowed to start it.
QByteArray manifest(const QString& hostPath);
// The same for Firefox, which names the allowed extension by its add-on identifier.
QByteArray firefoxManifest(const QString& hostPath);
// Writes the manifest into the NativeMessagingHosts folder of each Chromium-family browser whose
// configuration folder exists under `configHome` (the user's ~/.config by default), and into
// Firefox's ~/.mozilla/native-messaging-hosts (under `home`, the user's by default) when Firefox
// has been used (~/.mozilla, or the newer ~/.config/mozilla, exists), replacing an older one.
// Returns the manifests written or already current.
QStringList install(const QString& hostPath, const QString& configHome = QString(),
                    const QString& home = QString());

}  // namespace NativeHostManifests
