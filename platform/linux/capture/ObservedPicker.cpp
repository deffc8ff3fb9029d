/*
 * Keeps the list of observers and passes each outcome on to them in the order they were added.
 * present() is the entry: while inactive it reports a failure, otherwise it hands over to the
 * subclass's offer(), whose result comes back through the tell functions. The list holds plain
 * pointers and owns none of them.
 */
#include "platform/linux/capture/ObservedPicker.h"

void ObservedPicker::addObserver(PickerObserver* observer) {
    if (!observers_.contains(observer)) {
        observers_.append(observer);
    }
}

void ObservedPicker::removeObserver(PickerObserver* observer) {
    observers_.removeAll(observer);
}

void ObservedPicker::present() {
    if (!active_) {
        tellFailed(PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart,
                                 QStringLiteral("Окно выбора экрана не включено.")));
        return;
    }
    offer();
}

void ObservedPicker::tellChosen(const ContentFilter& filter) {
    tell([filter](PickerObserver* observer) { observer->pickerDidUpdate(filter); });
}

void ObservedPicker::tellCancelled() {
    tell([](PickerObserver* observer) { observer->pickerDidCancel(); });
}

void ObservedPicker::tellFailed(const PlatformError& error) {
    tell([error](PickerObserver* observer) { observer->pickerStartDidFail(error); });
}

// An observer may leave while it is being told: the list is copied first.
void ObservedPicker::tell(const std::function<void(PickerObserver*)>& call) {
    // An observer added during a round is first told in the next one.
    const QList<PickerObserver*> observers = observers_;
    for (PickerObserver* observer : observers) {
        call(observer);
    }
}
