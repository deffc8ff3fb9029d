// Records the main screen with the computer's sound and the microphone through the capture
// back end, as the application does, for a given time; prints when the recording started and
// how long the stop took until the file was finished. Used by capture-bench.sh, which measures
// the process from outside.
//
// usage: capture_bench OUTPUT.mp4 [SECONDS=60] [WIDTH=1920] [HEIGHT=1080] [FPS=30]
//                      [PRESET RATE THREADS [LATENCY]]
//   x264, the product's default when left out: RATE is kbit/s (constant bitrate) or crfN
//   (constant quality N capped at the default's kbit/s); LATENCY "zl" (zero latency, the
//   default) or "la" (lookahead and B-frames)

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

#include "platform/linux/capture/GstScreenCapture.h"
#include "platform/linux/capture/PortalScreenCast.h"

namespace {

class Outcome : public CaptureDelegate {
public:
    void recordingOutputDidStartRecording(CaptureStream*) override {}
    void recordingOutputDidFinishRecording(CaptureStream*) override {
        end(0, QStringLiteral("finished %1 ms after the stop").arg(sinceStop.elapsed()));
    }
    void recordingOutputDidFail(CaptureStream*, const PlatformError& error) override {
        end(1, "writer failed: " + error.description());
    }
    void streamDidStop(CaptureStream*, const PlatformError& error) override {
        std::printf("stream stopped: %s\n", qPrintable(error.description()));
    }

    QElapsedTimer sinceStop;

private:
    void end(int code, const QString& text) {
        std::printf("%s\n", qPrintable(text));
        QCoreApplication::exit(code);
    }
};

// The portal's choice of a monitor, heard by its observer; the dialog is someone else's to answer.
class PortalChoice : public PickerObserver {
public:
    void pickerDidUpdate(const ContentFilter& filter) override { end(filter); }
    void pickerDidCancel() override { end({}); }
    void pickerStartDidFail(const PlatformError&) override { end({}); }

    ContentFilter choose() {
        portal_.addObserver(this);
        portal_.setActive(true);
        portal_.present();
        waiting_.exec();
        return filter_;
    }

private:
    void end(const ContentFilter& filter) {
        filter_ = filter;
        waiting_.quit();
    }

    PortalScreenCast portal_;
    ContentFilter filter_;
    QEventLoop waiting_;
};

// The main display of the X screen, or the monitor chosen through the portal.
QCoro::Task<ContentFilter> mainDisplay(GstScreenCapture& capture, PortalChoice* portal) {
    if (portal) {
        co_return portal->choose();
    }
    ContentFilter filter;
    for (const ShareableDisplay& display : co_await capture.shareableDisplays()) {
        if (display.displayID == capture.mainDisplayID()) {
            filter = capture.filter(display);
        }
    }
    co_return filter;
}

QCoro::Task<void> record(QString output, int seconds, CaptureConfiguration configuration,
                         VideoEncoding encoding, Outcome* outcome,
                         std::unique_ptr<CaptureStream>* stream) {
    try {
        const bool throughPortal = qEnvironmentVariable("CAPTURE_SOURCE") == "portal";
        GstScreenCapture capture(
            throughPortal ? GstScreenCapture::Source::portal : GstScreenCapture::Source::x11,
            encoding);
        std::unique_ptr<PortalChoice> portal(throughPortal ? new PortalChoice : nullptr);
        const ContentFilter filter = co_await mainDisplay(capture, portal.get());
        if (throughPortal && !filter.pipewireFd) {
            throw std::runtime_error("the portal gave no screen");
        }
        *stream = capture.createStream(filter, configuration, output, outcome);
        QElapsedTimer clock;
        clock.start();
        co_await (*stream)->startCapture();
        std::printf("started in %lld ms\n", clock.elapsed());
        std::fflush(stdout);
        QTimer timer;
        timer.start(seconds * 1000);
        co_await timer;
        // The finish arrives through the delegate; the time to it is mostly the remux.
        outcome->sinceStop.start();
        co_await (*stream)->stopCapture();
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", qPrintable(describe(error)));
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr,
                     "usage: capture_bench OUTPUT.mp4 [SECONDS] [WIDTH] [HEIGHT] [FPS] "
                     "[PRESET RATE THREADS [LATENCY]]\n");
        return 2;
    }
    CaptureConfiguration configuration;
    configuration.width = arguments.value(3, "1920").toInt();
    configuration.height = arguments.value(4, "1080").toInt();
    configuration.framesPerSecond = arguments.value(5, "30").toInt();
    configuration.capturesAudio = true;
    configuration.captureMicrophone = true;
    VideoEncoding encoding;
    if (arguments.size() > 6) {
        encoding.preset = arguments[6].toUtf8();
        const QString rate = arguments.value(7, "crf23");
        if (rate.startsWith("crf")) {
            encoding.quality = rate.mid(3).toInt();
        } else {
            encoding.quality = 0;
            encoding.kilobitsPerSecond = rate.toInt();
        }
        encoding.threads = arguments.value(8, "2").toInt();
        encoding.zeroLatency = arguments.value(9, "zl") == "zl";
    }
    std::printf("encoder %s %s quality %d, %d kbit/s, %d threads, %s\n",
                encoding.allowHardware ? h264EncoderOfThisMachine() : softwareH264Encoder,
                encoding.preset.constData(), encoding.quality, encoding.kilobitsPerSecond,
                encoding.threads, encoding.zeroLatency ? "zero latency" : "lookahead");
    Outcome outcome;
    std::unique_ptr<CaptureStream> stream;
    QElapsedTimer total;
    total.start();
    record(arguments[1], arguments.value(2, "60").toInt(), configuration, encoding, &outcome,
           &stream);
    const int code = application.exec();
    std::printf("ran %lld ms\n", total.elapsed());
    return code;
}
