#pragma once

#include <QDBusConnection>
#include <QList>
#include <QPointer>
#include <functional>

#include "platform/DisplayPicker.h"

class ScreenCastPick;

// The display picker on Wayland: the desktop portal's ScreenCast, for one monitor. The portal's
// dialog is the chooser; closing it cancels, a refusal is the "user declined" capture error. The
// portal session of a choice carries its stream, so it stays open until the picker is made
// inactive (the recording has ended) or a new choice replaces it.
class PortalScreenCast : public DisplayPicker {
public:
    explicit PortalScreenCast(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalScreenCast() override;

    void setActive(bool active) override;
    void addObserver(PickerObserver* observer) override;
    void removeObserver(PickerObserver* observer) override;
    void present() override;

    // Whether the desktop portal on `bus` offers the screen cast of a monitor.
    static bool available(const QDBusConnection& bus);

private:
    void endPick();
    void tell(const std::function<void(PickerObserver*)>& call);

    QDBusConnection bus_;
    QList<PickerObserver*> observers_;
    QPointer<ScreenCastPick> pick_;
    bool active_ = false;
};
