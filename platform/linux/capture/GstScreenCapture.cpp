/*
 * Lists what can be recorded and builds the objects that record it. With the portal as the source,
 * preflight asks the session bus and the display list is refused. On X11 an identifier from the
 * list goes back through filter(), which looks the screen up anew and turns its geometry into the
 * region that createStream passes on.
 */
#include "platform/linux/capture/GstScreenCapture.h"

#include <QtGui/qguiapplication_platform.h>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>

#include "platform/linux/audio/GstAudioMonitor.h"
#include "platform/linux/capture/GstCaptureStream.h"
#include "platform/linux/capture/PortalScreenCast.h"
#include "platform/linux/capture/ScreenIdentity.h"

namespace {

// Qt returns this interface only while it runs on X11, so a DISPLAY variable set in a Wayland
// session does not count.
bool onX11() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection();
}

}  // namespace

bool GstScreenCapture::preflight() {
    if (source_ == Source::portal) {
        return PortalScreenCast::available(QDBusConnection::sessionBus());
    }
    // Qt holds the X display open when it runs on X11.
    return qGuiApp && onX11();
}

// As this is a coroutine, its errors reach the caller when the task is awaited, not at the call.
QCoro::Task<QList<ShareableDisplay>> GstScreenCapture::shareableDisplays() {
    if (source_ == Source::portal) {
        // The recording then asks through the portal's dialog instead.
        throw PlatformError(CaptureErrors::domain, CaptureErrors::noDisplayList,
                            QStringLiteral("Экран для записи выбирается в окне рабочего стола."));
    }
    if (!qGuiApp) {
        throw PlatformError(CaptureErrors::domain, CaptureErrors::noDisplayList,
                            QStringLiteral("Список экранов недоступен."));
    }
    QList<ShareableDisplay> displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize points = screen->geometry().size();
        displays.append({displayIdOf(screen), screen->name(), points.width(), points.height()});
    }
    co_return displays;
}

quint32 GstScreenCapture::mainDisplayID() {
    return mainDisplayId();
}

ContentFilter GstScreenCapture::filter(const ShareableDisplay& display) {
    // The screen may have been unplugged since the list was made; then the lookup gives null and
    // the error names it from the list's entry.
    const QScreen* screen = qGuiApp ? screenWithId(display.displayID) : nullptr;
    if (!screen) {
        throw PlatformError(CaptureErrors::domain, CaptureErrors::noDisplayList,
                            QStringLiteral("Экран «%1» больше не подключён.").arg(display.name));
    }
    ContentFilter filter;
    filter.displayID = display.displayID;
    const QRect points = screen->geometry();
    const double scale = screen->devicePixelRatio();
    // contentRect is in points and starts at zero, while sourceGeometry keeps the place on the
    // desktop. A 1280x720 screen at scale 1.5 with its origin at (1920, 0) gives a 1280x720
    // contentRect and a 1920x1080 sourceGeometry at (1920, 0).
    filter.contentRect = QRectF(QPointF(0, 0), points.size());
    filter.pointPixelScale = scale;
    // Qt keeps a screen's origin in device pixels and scales its size only.
    filter.sourceGeometry = QRect(
        points.topLeft(), QSize(qRound(points.width() * scale), qRound(points.height() * scale)));
    if (onX11()) {
        filter.displayName = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    }
    return filter;
}

// The stream holds the delegate as a bare pointer, so the delegate must outlive it.
std::unique_ptr<CaptureStream> GstScreenCapture::createStream(
    const ContentFilter& filter, const CaptureConfiguration& configuration,
    const QString& outputPath, CaptureDelegate* delegate) {
    return std::make_unique<GstCaptureStream>(filter, configuration, outputPath, delegate,
                                              encoding_);
}

std::unique_ptr<CaptureStream> GstScreenCapture::createAudioMonitor(const ContentFilter&,
                                                                    const CaptureConfiguration&,
                                                                    SampleBufferDelegate* delegate,
                                                                    SerialQueue* queue) {
    // The computer's sound is the same whichever display is captured: the default output's.
    return std::make_unique<GstAudioMonitor>(delegate, queue);
}
