#include "platform/linux/capture/GstRecordingRepair.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>

#include "platform/linux/capture/Mp4Boxes.h"
#include "platform/linux/capture/Mp4Remux.h"

namespace {

// A rewrite copies at 20 MiB/s at the least; past this it is given up and the file stays.
constexpr qint64 remuxLimitMs = 30'000;
constexpr qint64 bytesPerSecondAtLeast = 20 * 1024 * 1024;

// Carries the remux's outcome to the awaiting coroutine.
class RemuxOutcome : public QObject {
    Q_OBJECT

public:
    bool done = false;
    std::optional<PlatformError> failure;

signals:
    void ended();
};

}  // namespace

bool GstRecordingRepair::holdsMedia(const QString& path) {
    return mp4HoldsMedia(path);
}

QCoro::Task<void> GstRecordingRepair::repair(QString path) {
    gst::ensureInitialised();
    auto outcome = std::make_unique<RemuxOutcome>();
    QPointer<RemuxOutcome> watched = outcome.get();
    Mp4Remux remux(path, [watched](std::optional<PlatformError> failure) {
        if (watched) {
            watched->done = true;
            watched->failure = std::move(failure);
            emit watched->ended();
        }
    });
    remux.start();
    const qint64 limit = remuxLimitMs + QFileInfo(path).size() / bytesPerSecondAtLeast * 1000;
    if (!outcome->done) {
        co_await qCoro(outcome.get(), &RemuxOutcome::ended, std::chrono::milliseconds(limit));
    }
    if (!outcome->done && !remux.replacing()) {
        throw PlatformError(QStringLiteral("file"), ETIMEDOUT,
                            QStringLiteral("Запись не удалось переписать вовремя."));
    }
    if (!outcome->done) {
        // The rewritten file is being renamed over the recording: that ends by itself.
        co_await qCoro(outcome.get(), &RemuxOutcome::ended);
    }
    if (outcome->failure) {
        throw *outcome->failure;
    }
}

void GstRecordingRepair::removeLeftovers(const QString& folder) {
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // Only the hidden copy a rewrite makes beside its recording.
        const QString recording = name.mid(1, name.size() - 7);
        if (name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".remux")) &&
            Mp4Remux::temporaryPathFor(dir.filePath(recording)) == dir.filePath(name)) {
            dir.remove(name);
        }
    }
}

#include "GstRecordingRepair.moc"
