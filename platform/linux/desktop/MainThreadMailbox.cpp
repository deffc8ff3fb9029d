#include "platform/linux/desktop/MainThreadMailbox.h"

#include <QMetaObject>
#include <QObject>

std::shared_ptr<MainThreadMailbox> MainThreadMailbox::create(QObject* receiver) {
    return std::shared_ptr<MainThreadMailbox>(new MainThreadMailbox(receiver));
}

void MainThreadMailbox::post(std::function<void()> work) {
    // The lock keeps the receiver alive while the event is posted: close() cannot finish, and so
    // the owner cannot destroy the receiver, in between.
    std::lock_guard lock(mutex_);
    if (!open_) {
        return;
    }
    QMetaObject::invokeMethod(
        receiver_,
        [self = shared_from_this(), work = std::move(work)] {
            // Read on the receiver's thread, where close() writes it.
            if (self->open_) {
                work();
            }
        },
        Qt::QueuedConnection);
}

void MainThreadMailbox::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}
