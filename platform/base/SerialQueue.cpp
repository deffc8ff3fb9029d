/*
 * Posts work as events to an object that lives on a private thread, whose event loop runs them in
 * order.
 */
#include "platform/base/SerialQueue.h"

#include <QMetaObject>
#include <QThread>

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label)),
      thread_(std::make_unique<QThread>()),
      context_(std::make_unique<QObject>()) {
    thread_->setObjectName(label_);
    context_->moveToThread(thread_.get());
    thread_->start();
}

SerialQueue::~SerialQueue() {
    // The quit is queued behind the work already posted.
    QMetaObject::invokeMethod(context_.get(), [thread = thread_.get()] { thread->quit(); });
    // The members go only after this, so no work runs while context_ is destroyed.
    thread_->wait();
}

void SerialQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work));
}
