#pragma once

#include <QList>
#include <QPointer>
#include <memory>

#include "platform/DisplayPicker.h"

class QDialog;

// The display picker on X11: a small window of our own listing the connected screens. Closing
// it cancels; a screen that cannot be captured fails the start.
class ScreenChooser : public DisplayPicker {
public:
    explicit ScreenChooser(std::shared_ptr<ScreenCapture> capture);
    ~ScreenChooser() override;

    void setActive(bool active) override { active_ = active; }
    void addObserver(PickerObserver* observer) override;
    void removeObserver(PickerObserver* observer) override;
    void present() override;

private:
    QCoro::Task<void> offer();
    void tell(const std::function<void(PickerObserver*)>& call);

    std::shared_ptr<ScreenCapture> capture_;
    QList<PickerObserver*> observers_;
    QPointer<QDialog> dialog_;
    bool active_ = false;
};
