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

}  // namespace

namespace NativeHostManifests {

QString bundledHost() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Helpers/") +
                           TabBridgeNames::hostExecutable);
}

QByteArray manifest(const QString& hostPath) {
    const QJsonObject host{
        {"name", TabBridgeNames::host},
        {"description", "Vornic Dededada tab bridge"},
        {"path", hostPath},
        {"type", "stdio"},
        {"allowed_origins",
         QJsonArray{QStringLiteral("chrome-extension://%1/").arg(TabBridgeNames::extensionID)}},
    };
    return QJsonDocument(host).toJson();
}

QStringList install(const QString& hostPath, const QString& configHome) {
    const QString home =
        configHome.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : configHome;
    const QByteArray content = manifest(hostPath);
    QStringList installed;
    for (const char* folder : browserFolders) {
        const QString browser = home + '/' + folder;
        const QString path =
            browser + QStringLiteral("/NativeMessagingHosts/%1.json").arg(TabBridgeNames::host);
        if (QFileInfo(browser).isDir() && (current(path, content) || write(path, content))) {
            installed.append(path);
        }
    }
    return installed;
}

}  // namespace NativeHostManifests
