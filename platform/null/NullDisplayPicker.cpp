/*
 * Keeps the observers and answers each presentation by telling them, before present() returns,
 * that the start failed.
 */
#include "platform/null/NullDisplayPicker.h"

#include "platform/ScreenCapture.h"
#include "platform/base/PlatformError.h"

void NullDisplayPicker::addObserver(PickerObserver* observer) {
    // An observer added twice is still told once per presentation.
    if (!observers_.contains(observer)) {
        observers_ << observer;
    }
}

void NullDisplayPicker::removeObserver(PickerObserver* observer) {
    // The list holds plain pointers and owns none, so an observer must be removed before it is
    // destroyed.
    observers_.removeAll(observer);
}

void NullDisplayPicker::present() {
    const PlatformError error(CaptureErrors::domain, CaptureErrors::failedToStart,
                              QStringLiteral("Выбор экрана недоступен."));
    // A copy: an observer may remove itself while it is told.
    const QList<PickerObserver*> observers = observers_;
    for (PickerObserver* observer : observers) {
        observer->pickerStartDidFail(error);
    }
}
