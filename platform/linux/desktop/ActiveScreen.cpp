/*
 * Works out a window's screen by rectangle arithmetic alone, then turns the resulting index back
 * into the QScreen it came from, which works because both lists keep the same order.
 */
#include "platform/linux/desktop/ActiveScreen.h"

#include <QGuiApplication>
#include <QScreen>

namespace ActiveScreen {

std::optional<qsizetype> holding(const QRect& frame, const QList<QRect>& screens) {
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i].contains(frame.center())) {
            return i;
        }
    }
    std::optional<qsizetype> most;
    qint64 largest = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect shared = screens[i].intersected(frame);
        // The area is multiplied in 64 bits so that large rectangles cannot overflow an int. On a
        // tie the earlier screen stays, as only a larger area replaces it.
        const qint64 area = qint64(shared.width()) * shared.height();
        if (!shared.isEmpty() && area > largest) {
            largest = area;
            most = i;
        }
    }
    return most;
}

QScreen* of(const std::optional<QRect>& frame) {
    if (!qGuiApp) {
        return nullptr;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (frame) {
        // Qt keeps a screen's origin in the display's pixels and scales only its size.
        QList<QRect> native;
        for (const QScreen* screen : screens) {
            const QRect logical = screen->geometry();
            // A logical 1920x1080 screen at ratio 2 is compared as 3840x2160 from the same origin.
            native.append(QRect(logical.topLeft(), logical.size() * screen->devicePixelRatio()));
        }
        if (const std::optional<qsizetype> index = holding(*frame, native)) {
            return screens[*index];
        }
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace ActiveScreen
