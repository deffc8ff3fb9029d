#pragma once

#include <QList>
#include <QPointer>
#include <memory>

#include "platform/linux/ObservedPicker.h"

class QDialog;

// The display picker on X11: a small window of our own listing the connected screens. Closing
// it cancels; a screen that cannot be captured fails the start.
class ScreenChooser : public ObservedPicker {
public:
    explicit ScreenChooser(std::shared_ptr<ScreenCapture> capture);
    ~ScreenChooser() override;

private:
    void offer() override;
    QCoro::Task<void> choose();

    std::shared_ptr<ScreenCapture> capture_;
    QPointer<QDialog> dialog_;
};
