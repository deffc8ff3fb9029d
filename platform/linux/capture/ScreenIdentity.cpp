/*
 * Derives a screen's identifier from a hash of its output name, so no table has to be kept; the
 * way back is to hash the listed screens again until one matches.
 */
#include "platform/linux/capture/ScreenIdentity.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QScreen>
#include <QtEndian>

quint32 displayIdOf(const QScreen* screen) {
    // The output's name ("HDMI-1", ":99.0") is what identifies it on X11 and Wayland alike.
    const QByteArray digest =
        QCryptographicHash::hash(screen->name().toUtf8(), QCryptographicHash::Sha256);
    // The first four digest bytes, read big-endian: 00 00 01 02 gives 258.
    const quint32 id = qFromBigEndian<quint32>(digest.constData());
    return id == 0 ? 1 : id;
}

quint32 mainDisplayId() {
    const QScreen* primary = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    return primary ? displayIdOf(primary) : 0;
}

QScreen* screenWithId(quint32 displayID) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (displayIdOf(screen) == displayID) {
            return screen;
        }
    }
    return nullptr;
}
