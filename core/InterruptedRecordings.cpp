// Recordings cut off by a kill, a crash or a power cut: what reached the file joins the queue
// at the next start, rewritten as a regular MP4 when that succeeds and as it stands otherwise.
#include <QFileInfo>
#include <QPointer>

#include "core/Dededada.h"
#include "platform/OffThread.h"

QCoro::Task<QList<QueuedEntry>> Dededada::interruptedRecordings() const {
    const UploadQueue queue = queue_;
    const std::shared_ptr<RecordingRepair> repair = platform_.recordingRepair;
    auto read = [queue, repair] {
        if (repair) {
            // A kill during a rewrite leaves its hidden copy beside the recording.
            repair->removeLeftovers(queue.recordingsFolder());
        }
        return queue.interrupted();
    };
    // Started apart from the co_await (DESIGN.md, "Coroutine pitfalls").
    auto reading = offThread(std::move(read));
    co_return co_await std::move(reading);
}

QCoro::Task<void> Dededada::recoverInterrupted(QList<QueuedEntry> markers) {
    QPointer<Dededada> self(this);
    const UploadQueue queue = queue_;
    const std::shared_ptr<RecordingRepair> repair = platform_.recordingRepair;
    int queued = 0;
    for (const QueuedEntry& marker : markers) {
        const QString file = queue.recordingFile(marker.entry);
        auto check = [repair, file] {
            return repair ? repair->holdsMedia(file) : QFileInfo(file).size() > 0;
        };
        try {
            auto checking = offThread(std::move(check));
            if (!co_await std::move(checking)) {
                queue.discardRecording(marker.entry);
                continue;
            }
            if (repair) {
                try {
                    co_await repair->repair(file);
                } catch (...) {
                    // The fragmented file plays as it is.
                }
            }
            queue.queueInterrupted(marker);
            ++queued;
        } catch (...) {
            // Left as it is for the next start.
        }
    }
    if (!self || queued == 0) {
        co_return;
    }
    setMessage(QStringLiteral("Прерванная запись сохранена и поставлена в очередь."));
    startDrain();
}
