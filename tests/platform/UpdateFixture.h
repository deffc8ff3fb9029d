#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include "platform/linux/update/Ed25519Keys.h"

// A small application bundle on disk, laid out as the build lays out the real one, with a
// folder of restricted mode and a link inside it; and a key to sign it with.
namespace update_test {

inline const QString identifier = QStringLiteral("report.vornic.recorder.mac.beta");

inline void writeFile(const QString& path, const QByteArray& bytes,
                      QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ReadGroup | QFile::ReadOther) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_TRUE(file.setPermissions(permissions));
}

inline QByteArray info(const QString& version) {
    return QStringLiteral(R"({"CFBundleIdentifier": "%1", "CFBundleShortVersionString": "%2",
        "CFBundleExecutable": "vornic-dededada"})")
        .arg(identifier, version)
        .toUtf8();
}

// A program that answers the updater's probe as the application does, padded to the size of a
// real program.
inline QByteArray program(const QString& version) {
    return QStringLiteral("#!/bin/sh\n[ \"$1\" = --probe ] && echo '%1 %2' && exit 0\nexit 1\n# ")
               .arg(identifier, version)
               .toUtf8() +
           QByteArray(300 * 1024, 'x') + '\n';
}

inline void makeBundle(const QString& bundle, const QString& version) {
    writeFile(bundle + "/Contents/Info.json", info(version));
    writeFile(bundle + "/Contents/MacOS/vornic-dededada", program(version),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    writeFile(bundle + "/Contents/Resources/texts/readme.txt", "Привет\n");
    writeFile(bundle + "/Contents/Resources/private/notes.txt", "only the owner\n",
              QFile::ReadOwner | QFile::WriteOwner);
    // Folders as a release build makes them, whatever the umask of the test.
    for (const char* folder :
         {"", "/Contents", "/Contents/MacOS", "/Contents/Resources", "/Contents/Resources/texts"}) {
        ::chmod(QFile::encodeName(bundle + folder).constData(), 0755);
    }
    ::chmod(QFile::encodeName(bundle + "/Contents/Resources/private").constData(), 0700);
    QFile::link("../Info.json", bundle + "/Contents/Resources/info.json");
}

// Every file, folder and link under `root` with what it holds, for "nothing changed here".
inline QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> seen;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo file(path);
        QByteArray content = file.isSymLink() ? "link:" + file.symLinkTarget().toUtf8()
                             : file.isDir()   ? QByteArray("folder")
                                              : QByteArray("file:");
        if (file.isFile() && !file.isSymLink()) {
            QFile read(path);
            if (read.open(QIODevice::ReadOnly)) {
                content += read.readAll();
            }
        }
        seen.insert(QDir(root).relativeFilePath(path), content);
    }
    return seen;
}

struct SignedBundle {
    QTemporaryDir work;
    QString bundle = work.filePath("Vornic Dededada.app");
    QByteArray key = Ed25519::generatePrivateKey();
    QString pin = *Ed25519::pinOf(key);
};

}  // namespace update_test
