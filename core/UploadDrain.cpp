// The upload drain: the signed-in user's queue, oldest first, one recording after another.
#include <QFileInfo>
#include <QPointer>

#include "core/Dededada.h"
#include "platform/Error.h"
#include "platform/OffThread.h"
#include "service/API.h"

namespace {

QString failureMessage(const std::exception_ptr& error) {
    return QStringLiteral("Не удалось загрузить запись. Файл сохранён. ") + describe(error);
}

QString setAsideMessage(const Entry& entry) {
    return QStringLiteral("Файл записи «%1» не найден: запись убрана из очереди загрузки.")
        .arg(entry.filename);
}

}  // namespace

QCoro::Task<QList<QueuedEntry>> Dededada::listing() const {
    // The queue folder is the user's: a file in it may block or be large, so the window's thread
    // never reads it.
    const UploadQueue queue = queue_;
    const QString owner = owner_;
    auto read = [queue, owner] { return queue.listing(owner); };
    // Started apart from the co_await (DESIGN.md, "Coroutine pitfalls").
    auto reading = offThread(std::move(read));
    co_return co_await std::move(reading);
}

void Dededada::startDrain() {
    [[maybe_unused]] auto draining = drain();
}

void Dededada::holdUploads() {
    uploadsHeld_ = true;
    if (uploading_) {
        api_->cancel();
    }
}

QCoro::Task<void> Dededada::drain() {
    if (owner_.isEmpty() || uploadsHeld_) {
        co_return;
    }
    if (uploading_) {
        // The running drain lists the queue once more before it ends.
        drainAgain_ = true;
        co_return;
    }
    setUploading(true);
    drainAgain_ = false;
    QPointer<Dededada> self(this);
    QString setAside;
    try {
        QList<QueuedEntry> list = co_await listing();
        if (!self) {
            co_return;
        }
        setPending(int(list.size()));
        while (!list.isEmpty() || drainAgain_) {
            if (!list.isEmpty()) {
                const QueuedEntry queued = list.first();
                const QString source = queue_.recordingFile(queued.entry);
                if (!QFileInfo::exists(source)) {
                    // The user deleted the MP4: its entry would fail every drain and hold back
                    // every later recording. Its queue file is kept aside, never deleted.
                    queue_.setAside(queued);
                    setAside = setAsideMessage(queued.entry);
                    setMessage(setAside);
                } else {
                    co_await api_->upload(queued.entry, source);
                    if (!self) {
                        co_return;
                    }
                    queue_.remove(queued);
                    const QString uploaded = QStringLiteral("Запись загружена в Vornic Dozadu.");
                    setMessage(setAside.isEmpty() ? uploaded : uploaded + u' ' + setAside);
                }
            }
            // Recordings queued meanwhile are taken by this same drain.
            drainAgain_ = false;
            list = co_await listing();
            if (!self) {
                co_return;
            }
            setPending(int(list.size()));
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        setMessage(failureMessage(std::current_exception()));
    }
    drainAgain_ = false;
    setUploading(false);
}
