/*
 * Answers questions about a connected screen from what Qt lists at that moment, looking it up by
 * identifier on each call. Without a GUI application or a matching screen the answers are empty
 * values, not errors.
 */
#include "platform/linux/capture/QtScreens.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/linux/capture/ScreenIdentity.h"

std::optional<QString> QtScreens::localizedName(quint32 displayID) {
    const QScreen* screen = qGuiApp ? screenWithId(displayID) : nullptr;
    if (!screen) {
        return std::nullopt;
    }
    // The monitor's model (from its EDID) is what people read on it; the output name otherwise.
    const QString model = screen->model().trimmed();
    return model.isEmpty() ? screen->name() : model;
}

QSize QtScreens::pixelSize(quint32 displayID) {
    const QScreen* screen = qGuiApp ? screenWithId(displayID) : nullptr;
    if (!screen) {
        return {};
    }
    // Qt's geometry is in device-independent pixels: 1280 × 720 at a ratio of 1.5 gives 1920 ×
    // 1080.
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

QRect QtScreens::frame(quint32 displayID) {
    const QScreen* screen = qGuiApp ? screenWithId(displayID) : nullptr;
    return screen ? screen->geometry() : QRect();
}

quint32 QtScreens::mainDisplayID() {
    return mainDisplayId();
}
