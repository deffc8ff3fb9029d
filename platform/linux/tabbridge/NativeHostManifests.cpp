#include "platform/linux/tabbridge/NativeHostManifests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/linux/tabbridge/TabBridgeNames.h"

namespace {

// The configuration folders of the Chromium-family browsers, under ~/.config.
const char* const browserFolders[] = {
    "chromium",
    "google-chrome",
    "google-chrome-beta",
    "google-chrome-unstable",
    "BraveSoftware/Brave-Browser",
    "microsoft-edge",
    "microsoft-edge-beta",
    "microsoft-edge-dev",
    "vivaldi",
    "opera",
    "yandex-browser",
    "yandex-browser-beta",
};

bool current(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == content;
}

bool write(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return false;
    }
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

// Writes the file unless it already holds exactly this.
bool place(const QString& path, const QByteArray& content) {
    return current(path, content) || write(path, content);
}

QJsonObject hostEntry(const QString& hostPath) {
    return QJsonObject{
        {"name", TabBridgeNames::host},
        {"description", "Vornic Dededada tab bridge"},
        {"path", hostPath},
        {"type", "stdio"},
    };
}

}  // namespace

namespace NativeHostManifests {

QString bundledHost() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Helpers/") +
                           TabBridgeNames::hostExecutable);
}

QByteArray manifest(const QString& hostPath) {
    QJsonObject host = hostEntry(hostPath);
    host.insert(
        "allowed_origins",
        QJsonArray{QStringLiteral("chrome-extension://%1/").arg(TabBridgeNames::extensionID)});
    return QJsonDocument(host).toJson();
}

QByteArray firefoxManifest(const QString& hostPath) {
    QJsonObject host = hostEntry(hostPath);
    host.insert("allowed_extensions", QJsonArray{QString(TabBridgeNames::firefoxExtensionID)});
    return QJsonDocument(host).toJson();
}

QStringList install(const QString& hostPath, const QString& configHome, const QString& home) {
    const QString config =
        configHome.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : configHome;
    const QString user = home.isEmpty() ? QDir::homePath() : home;
    const QString fileName = QStringLiteral("%1.json").arg(TabBridgeNames::host);
    QStringList installed;
    const QByteArray content = manifest(hostPath);
    for (const char* folder : browserFolders) {
        const QString browser = config + '/' + folder;
        const QString path = browser + QStringLiteral("/NativeMessagingHosts/") + fileName;
        if (QFileInfo(browser).isDir() && place(path, content)) {
            installed.append(path);
        }
    }
    // Firefox reads hosts only from ~/.mozilla, also when it keeps its profiles in ~/.config.
    const QString mozilla = user + QStringLiteral("/.mozilla");
    const QString path = mozilla + QStringLiteral("/native-messaging-hosts/") + fileName;
    if ((QFileInfo(mozilla).isDir() || QFileInfo(config + QStringLiteral("/mozilla")).isDir()) &&
        place(path, firefoxManifest(hostPath))) {
        installed.append(path);
    }
    return installed;
}

}  // namespace NativeHostManifests
