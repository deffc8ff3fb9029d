#pragma once

#include <QDBusConnection>
#include <QList>
#include <QPointer>
#include <functional>

#include "platform/linux/capture/ObservedPicker.h"

class ScreenCastPick;

// The display picker on Wayland: the desktop portal's ScreenCast, for one monitor. The portal's
// dialog is the chooser; closing it cancels, a refusal is the "user declined" capture error. The
// portal session of a choice carries its stream, so it stays open until the picker is made
// inactive (the recording has ended) or a new choice replaces it. A remembered choice is granted
// again by its token without the dialog.
class PortalScreenCast : public ObservedPicker {
public:
    explicit PortalScreenCast(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalScreenCast() override;

    void setActive(bool active) override;
    void setRemembered(bool remember, const QString& restoreToken) override;

    // Whether the desktop portal on `bus` offers the screen cast of a monitor.
    static bool available(const QDBusConnection& bus);

private:
    void offer() override;
    void endPick();

    QDBusConnection bus_;
    bool remember_ = false;
    QString restoreToken_;
    QPointer<ScreenCastPick> pick_;
};
