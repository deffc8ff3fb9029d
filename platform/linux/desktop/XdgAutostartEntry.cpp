#include "platform/linux/desktop/XdgAutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString fileName = QStringLiteral("vornic-dededada.desktop");

// The program as one quoted argument of Exec: the characters the desktop entry format reserves
// inside quotes escaped, then every backslash doubled for the string value, and % doubled.
QString quotedProgram(const QString& program) {
    QString quoted = program;
    for (const QString& reserved :
         {QStringLiteral("\\"), QStringLiteral("\""), QStringLiteral("`"), QStringLiteral("$")}) {
        quoted.replace(reserved, QStringLiteral("\\") + reserved);
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

XdgAutostartEntry::XdgAutostartEntry(QString program, QString folder)
    : program_(std::move(program)), folder_(std::move(folder)) {}

QString XdgAutostartEntry::hiddenArgument() {
    return QStringLiteral("--at-login");
}

QString XdgAutostartEntry::standardFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString XdgAutostartEntry::filePath() const {
    return folder_ + QLatin1Char('/') + fileName;
}

QByteArray XdgAutostartEntry::entryText(const QString& program) {
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vornic Dededada\n"
                             "Comment=Запись встреч для Vornic Dozadu\n"
                             "Exec=%1 %2\n"
                             "Terminal=false\n"
                             "NoDisplay=true\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedProgram(program), hiddenArgument());
    return text.toUtf8();
}

bool XdgAutostartEntry::enabled() const {
    return QFile::exists(filePath());
}

bool XdgAutostartEntry::enable() {
    if (!QDir().mkpath(folder_)) {
        return false;
    }
    // Written whole beside the entry and renamed over it: the desktop never reads half of one.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(entryText(program_));
    return file.commit();
}

bool XdgAutostartEntry::disable() {
    QFile file(filePath());
    return !file.exists() || file.remove();
}
