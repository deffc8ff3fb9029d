#pragma once

#include <QList>
#include <QPointer>
#include <memory>

#include "platform/linux/capture/ObservedPicker.h"

class QDialog;

// The display picker on X11: a small window of our own listing the connected screens. Closing
// it cancels; a screen that cannot be captured (one unplugged since the list was made) fails
// the start.
class ScreenChooser : public ObservedPicker {
public:
    explicit ScreenChooser(std::shared_ptr<ScreenCapture> capture);
    ~ScreenChooser() override;

private:
    void offer() override;
    QCoro::Task<void> choose();
    // Closes the window and reports the screen, or the failure to capture it.
    void pick(QDialog* dialog, const ShareableDisplay& display);

    std::shared_ptr<ScreenCapture> capture_;
    QPointer<QDialog> dialog_;
};
