/*
 * Derives the bundle's root and the helper's path from the folder of the running executable.
 */
#include "service/Bundle.h"

#include <QCoreApplication>
#include <QDir>

namespace Bundle {

QString identifier() {
    return QStringLiteral(VORNIC_BUNDLE_ID);
}

QString root() {
    // Climbs from "X.app/Contents/MacOS" to "X.app", checking each folder's name before moving up;
    // a mismatch or a failed step gives an empty path, which `helperPath` passes on.
    QDir executableFolder(QCoreApplication::applicationDirPath());
    if (executableFolder.dirName() != QLatin1String("MacOS") || !executableFolder.cdUp() ||
        executableFolder.dirName() != QLatin1String("Contents") || !executableFolder.cdUp() ||
        !executableFolder.dirName().endsWith(QLatin1String(".app"))) {
        return QString();
    }
    return executableFolder.absolutePath();
}

QString helperPath() {
    const QString bundle = root();
    return bundle.isEmpty() ? QString()
                            : bundle + QStringLiteral("/Contents/Helpers/VornicSession");
}

}  // namespace Bundle
