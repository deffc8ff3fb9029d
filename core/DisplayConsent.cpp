#include "core/DisplayConsent.h"

#include <QCoro/QCoroSignal>

#include "platform/base/CancellationError.h"
#include "platform/null/NullDisplayPicker.h"
#include "platform/null/NullObjects.h"

DisplayConsent::DisplayConsent(std::shared_ptr<DisplayPicker> picker, QObject* parent)
    : QObject(parent), picker_(orNull<NullDisplayPicker>(std::move(picker))) {}

DisplayConsent::~DisplayConsent() {
    picker_->removeObserver(this);
}

QCoro::Task<ContentFilter> DisplayConsent::choose() {
    picker_->addObserver(this);
    picker_->setActive(true);
    waiting_ = true;
    filter_.reset();
    error_ = nullptr;
    picker_->present();
    if (waiting_) {
        co_await qCoro(this, &DisplayConsent::finished);
    }
    picker_->removeObserver(this);
    if (error_) {
        std::rethrow_exception(error_);
    }
    ContentFilter chosen = *filter_;  // a copy (DESIGN.md, "Coroutine pitfalls")
    // The filter may hold the portal's connection to the stream: only the caller keeps it.
    filter_.reset();
    co_return chosen;
}

void DisplayConsent::cancel() {
    finish(std::nullopt, std::make_exception_ptr(CancellationError()));
}

void DisplayConsent::deactivate() {
    picker_->setActive(false);
}

// Outcomes are handed over in a queued call, as the picker may call from inside its own work.
void DisplayConsent::pickerDidUpdate(const ContentFilter& filter) {
    QMetaObject::invokeMethod(
        this, [this, filter] { finish(filter, nullptr); }, Qt::QueuedConnection);
}

void DisplayConsent::pickerDidCancel() {
    QMetaObject::invokeMethod(
        this, [this] { finish(std::nullopt, std::make_exception_ptr(CancellationError())); },
        Qt::QueuedConnection);
}

void DisplayConsent::pickerStartDidFail(const PlatformError& error) {
    QMetaObject::invokeMethod(
        this, [this, error] { finish(std::nullopt, std::make_exception_ptr(error)); },
        Qt::QueuedConnection);
}

void DisplayConsent::finish(std::optional<ContentFilter> filter, std::exception_ptr error) {
    if (!waiting_) {
        return;
    }
    waiting_ = false;
    filter_ = std::move(filter);
    error_ = std::move(error);
    emit finished();
}
