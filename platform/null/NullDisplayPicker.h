#pragma once

#include <QList>

#include "platform/DisplayPicker.h"

// No chooser on this desktop: presenting it fails at once, so that nobody waits for a choice
// that cannot come.
class NullDisplayPicker : public DisplayPicker {
public:
    void setActive(bool) override {}
    void addObserver(PickerObserver* observer) override;
    void removeObserver(PickerObserver* observer) override;
    void present() override;

private:
    QList<PickerObserver*> observers_;
};
