/*
 * Turns lengths, displays, audio outputs and disk space into display texts, and opens a folder
 * after making sure that it exists. The text helpers hold no state and ask the platform objects
 * anew at each call.
 */
#include "app/Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "platform/Alerts.h"
#include "platform/AudioDevices.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

namespace {

// Takes both arguments by value: they live in the coroutine until the alert is answered, long
// after openFolder() has returned.
QCoro::Task<void> showError(std::shared_ptr<Alerts> alerts, Alert alert) {
    co_await alerts->run(std::move(alert));
}

}  // namespace

QString duration(qint64 milliseconds) {
    // Rounds down: 3599999 ms gives 59 minutes, while 5400000 ms gives 90, shown as 1 hour and 30
    // minutes.
    const qint64 minutes = milliseconds / 60000;
    if (milliseconds < 3600000) {
        return QStringLiteral("%1 мин").arg(minutes);
    }
    QString text = QStringLiteral("%1 ч").arg(minutes / 60);
    if (minutes % 60 != 0) {
        text += QStringLiteral(" %1 мин").arg(minutes % 60);
    }
    return text;
}

QString monitorName(quint32 displayID, Screens& screens) {
    const QSize pixels = screens.pixelSize(displayID);
    // An invalid QSize is -1 × -1, hence the floor at 0.
    QString text =
        screens.localizedName(displayID).value_or(QStringLiteral("Монитор")) +
        QStringLiteral(": %1 × %2").arg(qMax(0, pixels.width())).arg(qMax(0, pixels.height()));
    if (displayID == screens.mainDisplayID()) {
        text += QStringLiteral(" — основной");
    }
    return text;
}

QString outputDeviceName(AudioDevices& audio) {
    const QString name = audio.defaultOutputName();
    return name.isEmpty() ? QStringLiteral("Системный звук macOS") : name;
}

QString freeSpace(const QString& folder) {
    const QFileInfo info(folder);
    // For a missing /a/b/c this is /a/b; if that is missing too, the dash is returned.
    const QString path = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    // Only the folder or its parent: a path further from the truth would not be the same disk.
    if (!QFileInfo::exists(path)) {
        return QStringLiteral("—");
    }
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0) {
        return QStringLiteral("—");
    }
    return QString::asprintf("%.1f ГБ", double(storage.bytesAvailable()) / 1e9);
}

void openFolder(const QString& folder, const std::shared_ptr<Workspace>& workspace,
                const std::shared_ptr<Alerts>& alerts) {
    std::error_code error;
    // The overload with an error code reports failure without throwing.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    // The second test also catches a path that is no directory although no error was reported.
    if (error || !QFileInfo(folder).isDir()) {
        if (!error) {
            error = std::make_error_code(std::errc::not_a_directory);
        }
        showError(alerts, Alert{QString::fromStdString(error.message()),
                                QDir::toNativeSeparators(folder),
                                {QStringLiteral("ОК")},
                                0});
        return;
    }
    workspace->openUrl(QUrl::fromLocalFile(folder));
}
