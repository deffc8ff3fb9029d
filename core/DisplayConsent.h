#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>

#include "platform/DisplayPicker.h"

// The desktop's display picker as one awaitable choice: the first outcome of a choice is
// delivered, later ones are ignored.
class DisplayConsent : public QObject, public PickerObserver {
    Q_OBJECT

public:
    explicit DisplayConsent(std::shared_ptr<DisplayPicker> picker, QObject* parent = nullptr);
    ~DisplayConsent() override;

    QCoro::Task<ContentFilter> choose();
    // Ends an outstanding choice with a CancellationError.
    void cancel();
    // The picker stays active after a choice; a reset of the recording makes it inactive.
    void deactivate();

    bool pending() const { return waiting_; }

    void pickerDidUpdate(const ContentFilter& filter) override;
    void pickerDidCancel() override;
    void pickerStartDidFail(const PlatformError& error) override;

signals:
    void finished();

private:
    void finish(std::optional<ContentFilter> filter, std::exception_ptr error);

    std::shared_ptr<DisplayPicker> picker_;
    bool waiting_ = false;
    std::optional<ContentFilter> filter_;
    std::exception_ptr error_;
};
