// The recordings folder's free space: a start needs room, and a recording stops while some is
// left, so that what was recorded can still be finished and kept.
#include <QLocale>
#include <QTimer>
#include <utility>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/base/SettingsKeys.h"

namespace {

// Often enough that a 6 Mbit/s recording writes under 4 MB between two looks.
constexpr std::chrono::seconds diskCheckInterval{5};

// "800 МБ" below a gigabyte, "1,5 ГБ" from there.
QString sizeText(qint64 bytes) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    constexpr qint64 mebibyte = qint64(1) << 20;
    constexpr qint64 gibibyte = qint64(1) << 30;
    if (bytes < gibibyte) {
        return russian.toString(bytes / mebibyte) + QStringLiteral(" МБ");
    }
    return russian.toString(double(bytes) / double(gibibyte), 'f', 1) + QStringLiteral(" ГБ");
}

}  // namespace

void Dededada::watchDiskSpace() {
    diskWatch_->setInterval(diskCheckInterval);
    connect(diskWatch_, &QTimer::timeout, this, &Dededada::checkRecordingRoom);
    connect(this, &Dededada::phaseChanged, this, [this] {
        if (phase_ == Phase::recording) {
            diskWatch_->start();
        } else {
            diskWatch_->stop();
        }
    });
}

std::optional<qint64> Dededada::freeSpace() const {
    return platform_.diskSpace->available(folder_);
}

bool Dededada::roomToStart() {
    const std::optional<qint64> free = freeSpace();
    const qint64 floor = SettingsKeys::freeSpaceToStartBytes(settings_);
    if (!free || *free >= floor) {
        return true;
    }
    tell(QStringLiteral("Недостаточно места на диске: свободно %1, а для записи нужно не меньше "
                        "%2. Освободите место и начните запись снова.")
             .arg(sizeText(*free), sizeText(floor)));
    return false;
}

void Dededada::checkRecordingRoom() {
    const std::optional<qint64> free = freeSpace();
    if (phase_ != Phase::recording || !free ||
        *free >= SettingsKeys::freeSpaceToRecordBytes(settings_)) {
        return;
    }
    stoppedForRoom_ = true;
    [[maybe_unused]] auto stopping = stop();
}

void Dededada::saySaved() {
    if (std::exchange(stoppedForRoom_, false)) {
        tell(
            QStringLiteral("На диске почти не осталось места: запись остановлена, сохранена и "
                           "поставлена в очередь."));
    } else {
        setMessage(QStringLiteral("Запись сохранена."));
    }
}
