/*
 * Plays the system's display picker without any window: it stores the settings it is given, and
 * `choose` and `close` report the user's decision to the registered observers.
 */
#pragma once

#include <QList>
#include <functional>

#include "platform/DisplayPicker.h"

// A picker whose user does what `onPresent` says (nothing by default: the picker stays open).
class FakeDisplayPicker : public DisplayPicker {
public:
    void setActive(bool value) override { active = value; }
    void addObserver(PickerObserver* observer) override { observers.append(observer); }
    void removeObserver(PickerObserver* observer) override { observers.removeAll(observer); }
    void setRemembered(bool value, const QString& token) override {
        remember = value;
        restoreToken = token;
    }
    void present() override {
        ++presented;
        // The callback may call `choose` or `close` on the picker, so observers can hear the
        // outcome before `present` returns.
        if (onPresent) {
            onPresent(*this);
        }
    }

    void choose(const ContentFilter& filter) {
        // Loops over a copy, since an observer may remove itself while being told.
        for (PickerObserver* observer : QList<PickerObserver*>(observers)) {
            observer->pickerDidUpdate(filter);
        }
    }
    void close() {
        for (PickerObserver* observer : QList<PickerObserver*>(observers)) {
            observer->pickerDidCancel();
        }
    }

    bool active = false;
    bool remember = false;
    QString restoreToken;
    int presented = 0;
    QList<PickerObserver*> observers;
    std::function<void(FakeDisplayPicker&)> onPresent;
};
