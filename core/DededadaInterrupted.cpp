// Recordings cut off by a kill, a crash or a power cut: what reached the file joins the queue
// at the next start, rewritten as a regular MP4 when that succeeds and as it stands otherwise.
#include <QFileInfo>
#include <QPointer>

#include "core/Dededada.h"
#include "platform/base/OffThread.h"

namespace {

// What a marker's recording turned out to be.
enum class Found { nothing, empty, media, foreign };

Found inspect(const UploadQueue& queue, RecordingRepair& repair, const Entry& entry) {
    const QFileInfo file(queue.recordingFile(entry));
    if (!queue.isRegularRecording(entry)) {
        // A link, a folder or a device is never ours to remove or rewrite.
        return file.exists() || file.isSymLink() ? Found::foreign : Found::nothing;
    }
    return repair.holdsMedia(file.filePath()) ? Found::media : Found::empty;
}

}  // namespace

QCoro::Task<QList<QueuedEntry>> Dededada::interruptedRecordings() const {
    const UploadQueue queue = queue_;
    const std::shared_ptr<RecordingRepair> repair = platform_.recordingRepair;
    auto read = [queue, repair] {
        // A kill during a rewrite leaves its hidden copy beside the recording.
        repair->removeLeftovers(queue.recordingsFolder());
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
        const Entry entry = marker.entry;
        auto check = [queue, repair, entry] { return inspect(queue, *repair, entry); };
        try {
            auto checking = offThread(std::move(check));
            const Found found = co_await std::move(checking);
            if (found == Found::foreign) {
                continue;
            }
            if (found == Found::nothing) {
                queue.dropMarker(entry);
                continue;
            }
            if (found == Found::empty) {
                queue.discardRecording(entry);
                continue;
            }
            try {
                co_await repair->repair(file);
            } catch (...) {
                // The fragmented file plays as it is.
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
    tell(QStringLiteral("Прерванная запись сохранена и поставлена в очередь."));
    startDrain();
}
