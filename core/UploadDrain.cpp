// The upload drain: the signed-in user's queue, oldest first, one recording after another.
#include "core/Dededada.h"
#include "platform/Error.h"
#include "service/API.h"

namespace {

QString failureMessage(const std::exception_ptr& error) {
    return QStringLiteral("Не удалось загрузить запись. Файл сохранён. ") + describe(error);
}

}  // namespace

QList<Entry> Dededada::entries() const {
    return queue_.entries(owner_);
}

QCoro::Task<void> Dededada::drain() {
    if (uploading_ || owner_.isEmpty()) {
        co_return;
    }
    setUploading(true);
    try {
        QList<Entry> list = entries();
        setPending(int(list.size()));
        while (!list.isEmpty()) {
            const Entry entry = list.first();
            co_await api_->upload(entry, queue_.recordingFile(entry));
            queue_.remove(entry);
            setMessage(QStringLiteral("Запись загружена в Vornic Dozadu."));
            // Recordings queued meanwhile are taken by this same drain.
            list = entries();
            setPending(int(list.size()));
        }
    } catch (...) {
        setMessage(failureMessage(std::current_exception()));
    }
    setUploading(false);
}
