// The upload drain: the signed-in user's queue, oldest first, one recording after another.
#include <QFileInfo>
#include <QPointer>

#include "core/Dededada.h"
#include "platform/base/Error.h"
#include "platform/base/OffThread.h"
#include "service/ServiceClient.h"
#include "service/TransportError.h"

namespace {

QString failureMessage(const std::exception_ptr& error) {
    return QStringLiteral("Не удалось загрузить запись. Файл сохранён. ") + describe(error);
}

QString setAsideMessage(const Entry& entry) {
    return QStringLiteral("Файл записи «%1» не найден: запись убрана из очереди загрузки.")
        .arg(entry.filename);
}

QString damagedMessage(const QString& aside) {
    return QStringLiteral("Файл очереди загрузки повреждён: он отложен как «%1» и сохранён.")
        .arg(QFileInfo(aside).fileName());
}

// What this drain set aside, said after its own outcome.
QString withNotes(const QString& message, const QStringList& notes) {
    return (QStringList{message} + notes).join(u' ').trimmed();
}

}  // namespace

QCoro::Task<QueueListing> Dededada::listing() const {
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

QList<QueuedEntry> Dededada::noteSetAside(const QueueListing& listed, QStringList& notes) {
    if (!listed.setAside.isEmpty()) {
        for (const QString& aside : listed.setAside) {
            notes << damagedMessage(aside);
        }
        setMessage(withNotes({}, notes));
    }
    return listed.entries;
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
    waitingForNetwork_ = false;
    QPointer<Dededada> self(this);
    QStringList notes;
    try {
        QueueListing listed = co_await listing();
        if (!self) {
            co_return;
        }
        QList<QueuedEntry> list = noteSetAside(listed, notes);
        setPending(int(list.size()));
        while (!list.isEmpty() || drainAgain_) {
            if (!list.isEmpty()) {
                const QueuedEntry queued = list.first();
                const QString source = queue_.recordingFile(queued.entry);
                if (!QFileInfo::exists(source)) {
                    // The user deleted the MP4: its entry would fail every drain and hold back
                    // every later recording. Its queue file is kept aside, never deleted.
                    queue_.setAside(queued);
                    notes << setAsideMessage(queued.entry);
                    setMessage(withNotes({}, notes));
                } else {
                    co_await api_->upload(queued.entry, source);
                    if (!self) {
                        co_return;
                    }
                    queue_.remove(queued);
                    tell(withNotes(QStringLiteral("Запись загружена в Vornic Dozadu."), notes));
                }
            }
            // Recordings queued meanwhile are taken by this same drain.
            drainAgain_ = false;
            listed = co_await listing();
            if (!self) {
                co_return;
            }
            list = noteSetAside(listed, notes);
            setPending(int(list.size()));
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        const QString failed = withNotes(failureMessage(std::current_exception()), notes);
        waitingForNetwork_ = errorAs<TransportError>(std::current_exception()).has_value();
        // Uploads stopped for the application's end are no news to announce.
        if (uploadsHeld_) {
            setMessage(failed);
        } else {
            tell(failed);
        }
    }
    drainAgain_ = false;
    setUploading(false);
}
