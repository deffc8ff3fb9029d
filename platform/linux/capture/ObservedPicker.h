#pragma once

#include <QList>
#include <functional>

#include "platform/DisplayPicker.h"

// What the desktop's display pickers share: the observers they report to, and the refusal to
// show a chooser while the picker is not active.
class ObservedPicker : public DisplayPicker {
public:
    void setActive(bool active) override { active_ = active; }
    void addObserver(PickerObserver* observer) override;
    void removeObserver(PickerObserver* observer) override;
    void present() final;

protected:
    // Shows the chooser; called only while active.
    virtual void offer() = 0;

    void tellChosen(const ContentFilter& filter);
    void tellCancelled();
    void tellFailed(const PlatformError& error);

private:
    void tell(const std::function<void(PickerObserver*)>& call);

    QList<PickerObserver*> observers_;
    bool active_ = false;
};
