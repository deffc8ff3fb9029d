// The test pictures of the capture benchmark (CaptureScene.h), three ways; SCENE is "moving"
// (the default), "meeting" or "shared":
//
//   capture_scene show [SCENE]
//       Shows the picture on the X display ($DISPLAY) over the whole screen, frame after frame at
//       30 a second, until SIGTERM; then prints how many frames it showed and how many it had
//       to skip because it ran late (those could not be captured by anyone). With
//       SCENE_TICKS=DEVICE it also clicks every second into that sound device on the frames' clock
//       (SceneTicks.h) and prints when the clicks began (ticks_at, seconds after the first frame).
//   capture_scene score FILE.mp4 [SCENE]
//       Decodes a recording and compares every frame with the frame of the picture that its code
//       strip names: distinct source frames, repeats, the spread of the missing ones, PSNR of the
//       luma over the whole screen, over the page of text and over the moving parts, SSIM, how
//       true the timestamps are; and the sound: stretches where either test tone (440 Hz in the
//       speakers, 880 Hz in the microphone) is missing. Prints key=value. SCORE_TICKS_AT=SECONDS
//       (the scene's ticks_at) adds the clicks' lag behind the picture over the first and the
//       last minute (their difference is the drift); SCORE_LIGHT=1 reads only the code strips
//       (no PSNR or SSIM), for recordings of an hour.
//   capture_scene raw SCENE SECONDS
//       Writes the frames to the standard output as raw BGRx, every one: the same input for
//       encoders compared offline, without a screen grab in the way.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CaptureScene.h"
#include "SceneTicks.h"

namespace {

std::atomic<bool> stopRequested{false};

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

void sleepUntil(double seconds) {
    timespec until{};
    until.tv_sec = time_t(seconds);
    until.tv_nsec = long((seconds - double(until.tv_sec)) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR &&
           !stopRequested) {
    }
}

int show(scene::Kind kind) {
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "no X display with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    attributes.event_mask = ExposureMask;
    const Window window =
        XCreateWindow(display, root, 0, 0, scene::width, scene::height, 0, depth, InputOutput,
                      visual, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    // No pointer in the picture: an empty cursor, parked in the corner.
    char empty = 0;
    const Pixmap blank = XCreateBitmapFromData(display, window, &empty, 1, 1);
    XColor black{};
    const Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XDefineCursor(display, window, cursor);
    XMapRaised(display, window);
    XWarpPointer(display, None, root, 0, 0, 0, 0, scene::width - 1, scene::height - 1);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == Expose) {
            break;
        }
    }

    XShmSegmentInfo shared{};
    XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &shared,
                                    scene::width, scene::height);
    shared.shmid =
        shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    shared.shmaddr = image->data = static_cast<char*>(shmat(shared.shmid, nullptr, 0));
    shared.readOnly = False;
    XShmAttach(display, &shared);
    XSync(display, False);
    shmctl(shared.shmid, IPC_RMID, nullptr);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->data);
    const int stride = image->bytes_per_line / 4;

    std::unique_ptr<scene::Ticks> ticks;
    if (const char* device = std::getenv("SCENE_TICKS")) {
        gst_init(nullptr, nullptr);
        ticks = std::make_unique<scene::Ticks>(device);
    }
    const scene::Picture picture(kind);
    const double period = 1.0 / scene::framesPerSecond;
    const double start = monotonicSeconds();
    long shown = 0, skipped = 0;
    std::vector<scene::Rect> parts = scene::movingParts(kind);
    parts.push_back(scene::code);
    // The page is drawn whole when it changes (frames skipped may hide the change itself).
    int pageShown = -1;
    for (std::uint32_t n = 0; !stopRequested;) {
        sleepUntil(start + n * period);
        const bool everything = scene::pageOffset(kind, n) != pageShown;
        pageShown = scene::pageOffset(kind, n);
        picture.draw(n, pixels, stride, everything);
        if (everything) {
            XShmPutImage(display, window, gc, image, 0, 0, 0, 0, scene::width, scene::height,
                         False);
        } else {
            for (const scene::Rect& part : parts) {
                XShmPutImage(display, window, gc, image, part.x, part.y, part.x, part.y,
                             unsigned(part.w), unsigned(part.h), False);
            }
        }
        XSync(display, False);
        if (shown == 0) {
            // The page takes a while to set: the recorders start when it is on the screen.
            std::printf("showing\n");
            std::fflush(stdout);
        }
        ++shown;
        // Late by more than a frame: the frames whose time has passed are never shown.
        const auto due = std::uint32_t((monotonicSeconds() - start) / period);
        if (due > n + 1) {
            skipped += due - (n + 1);
            n = due;
        } else {
            ++n;
        }
    }
    std::printf("shown=%ld skipped=%ld", shown, skipped);
    if (ticks) {
        std::printf(" ticks_at=%.4f", ticks->startsAt() - start);
    }
    std::printf("\n");
    XShmDetach(display, &shared);
    XDestroyImage(image);
    shmdt(shared.shmaddr);
    XCloseDisplay(display);
    return 0;
}

// Pulls every sample of a pipeline's appsink "s" and hands it to `take`; false on an error.
template <typename Take>
bool pullAll(const std::string& description, Take take) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        std::fprintf(stderr, "%s\n", error ? error->message : "no pipeline");
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "s");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // A file without the track fails without an end of stream: the bus tells.
    GstMessage* message = nullptr;
    while (!gst_app_sink_is_eos(GST_APP_SINK(sink))) {
        if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND)) {
            take(sample);
            gst_sample_unref(sample);
        } else if ((message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR))) {
            break;
        }
    }
    if (!message) {
        message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    }
    const bool ok = message == nullptr;
    if (message) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        std::fprintf(stderr, "decoding failed: %s\n", failure->message);
        g_error_free(failure);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return ok;
}

// Mean SSIM of two luma planes over 8x8 windows, every 4 pixels (as x264 and ffmpeg do).
double ssim(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
            int height) {
    const int bw = width / 4, bh = height / 4;
    struct Sums {
        double a, b, aa, bb, ab;
    };
    std::vector<Sums> blocks(std::size_t(bw) * bh);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            std::uint32_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x) {
                    const std::uint32_t pa = a[(by * 4 + y) * strideA + bx * 4 + x];
                    const std::uint32_t pb = b[(by * 4 + y) * strideB + bx * 4 + x];
                    sa += pa, sb += pb, saa += pa * pa, sbb += pb * pb, sab += pa * pb;
                }
            }
            blocks[by * bw + bx] = {double(sa), double(sb), double(saa), double(sbb), double(sab)};
        }
    }
    constexpr double c1 = 0.01 * 255 * 0.01 * 255, c2 = 0.03 * 255 * 0.03 * 255;
    double total = 0;
    long windows = 0;
    for (int by = 0; by + 1 < bh; ++by) {
        for (int bx = 0; bx + 1 < bw; ++bx) {
            Sums s{};
            for (const Sums* q : {&blocks[by * bw + bx], &blocks[by * bw + bx + 1],
                                  &blocks[(by + 1) * bw + bx], &blocks[(by + 1) * bw + bx + 1]}) {
                s.a += q->a, s.b += q->b, s.aa += q->aa, s.bb += q->bb, s.ab += q->ab;
            }
            const double ma = s.a / 64, mb = s.b / 64;
            const double va = s.aa / 64 - ma * ma, vb = s.bb / 64 - mb * mb;
            const double cov = s.ab / 64 - ma * mb;
            total +=
                (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    }
    return windows ? total / windows : 0;
}

// Which part of the screen each pixel belongs to, for the PSNR of each.
enum Area : std::uint8_t { text, moving, codeStrip, areas };

std::vector<std::uint8_t> areasOf(scene::Kind kind) {
    std::vector<std::uint8_t> map(std::size_t(scene::width) * scene::height, text);
    auto mark = [&](const scene::Rect& part, Area area) {
        for (int y = part.y; y < part.y + part.h; ++y) {
            std::fill_n(&map[std::size_t(y) * scene::width + part.x], part.w, area);
        }
    };
    for (const scene::Rect& part : scene::movingParts(kind)) {
        mark(part, moving);
    }
    mark(scene::code, codeStrip);
    return map;
}

double psnrOf(double squaredError, double pixels) {
    const double mse = pixels > 0 ? squaredError / pixels : 0;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

int score(const std::string& path, scene::Kind kind) {
    const scene::Picture picture(kind);
    const std::vector<std::uint8_t> area = areasOf(kind);
    std::array<double, areas> areaError{}, areaPixels{};
    std::vector<std::uint8_t> reference;
    struct Frame {
        int n;
        double seconds;
    };
    std::vector<Frame> frames;
    double squaredError = 0, ssimSum = 0;
    long compared = 0, unreadable = 0, pixels = 0;
    std::map<int, double> lumaCache;
    const bool light = std::getenv("SCORE_LIGHT") != nullptr;
    const bool videoOk = pullAll(
        "filesrc location=\"" + path +
            "\" ! qtdemux ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! "
            "appsink name=s sync=false",
        [&](GstSample* sample) {
            GstVideoInfo info;
            gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstVideoFrame frame;
            if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
                return;
            }
            const auto* luma =
                static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            const int n = GST_VIDEO_INFO_WIDTH(&info) == scene::width &&
                                  GST_VIDEO_INFO_HEIGHT(&info) == scene::height
                              ? scene::readCode(luma, stride)
                              : -1;
            if (n < 0) {
                ++unreadable;
            } else if (light) {
                frames.push_back({n, GST_BUFFER_PTS(buffer) / 1e9});
            } else {
                frames.push_back({n, GST_BUFFER_PTS(buffer) / 1e9});
                picture.drawLuma(std::uint32_t(n), reference);
                double error = 0;
                for (int y = 0; y < scene::height; ++y) {
                    const std::uint8_t* row = luma + y * stride;
                    const std::size_t at = std::size_t(y) * scene::width;
                    std::array<long, areas> rowError{}, rowPixels{};
                    for (int x = 0; x < scene::width; ++x) {
                        const int d = int(row[x]) - int(reference[at + x]);
                        rowError[area[at + x]] += d * d;
                        ++rowPixels[area[at + x]];
                    }
                    for (int a = 0; a < areas; ++a) {
                        areaError[a] += double(rowError[a]);
                        areaPixels[a] += double(rowPixels[a]);
                        error += double(rowError[a]);
                    }
                }
                squaredError += error;
                pixels += long(scene::width) * scene::height;
                ssimSum +=
                    ssim(luma, stride, reference.data(), scene::width, scene::width, scene::height);
                ++compared;
            }
            gst_video_frame_unmap(&frame);
        });
    if (!videoOk) {
        return 1;
    }

    // The distinct source frames, their spread and the truth of the timestamps.
    std::vector<int> numbers;
    for (const Frame& frame : frames) {
        numbers.push_back(frame.n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    int maxGap = 0, worstSecond = scene::framesPerSecond;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        maxGap = std::max(maxGap, numbers[i] - numbers[i - 1] - 1);
    }
    // The fewest distinct frames in any whole second of source frames.
    if (!numbers.empty()) {
        for (int from = numbers.front(); from + scene::framesPerSecond <= numbers.back() + 1;
             from += scene::framesPerSecond) {
            const auto count =
                std::lower_bound(numbers.begin(), numbers.end(), from + scene::framesPerSecond) -
                std::lower_bound(numbers.begin(), numbers.end(), from);
            worstSecond = std::min(worstSecond, int(count));
        }
    }
    std::vector<double> offsets;
    for (const Frame& frame : frames) {
        offsets.push_back(frame.seconds - frame.n / double(scene::framesPerSecond));
    }
    double timeError = 0;
    if (!offsets.empty()) {
        std::vector<double> sorted = offsets;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        for (double offset : offsets) {
            timeError = std::max(timeError, std::fabs(offset - median));
        }
    }
    // On request, each frame's source number and time, to see where frames went missing.
    if (const char* list = std::getenv("SCORE_FRAMES")) {
        if (FILE* out = std::fopen(list, "w")) {
            for (const Frame& frame : frames) {
                std::fprintf(out, "%d %.3f\n", frame.n, frame.seconds);
            }
            std::fclose(out);
        }
    }
    const double psnr = psnrOf(squaredError, double(pixels));

    // The sound: 20 ms windows, a tone missing when its power falls below a tenth of its median.
    // An hour at 48 kHz would be 700 MB of samples: the light score takes a third.
    const int rate = light ? 16000 : 48000, window = rate / 50;
    std::vector<float> sound;
    double soundStart = -1;
    const bool audioOk =
        pullAll("filesrc location=\"" + path +
                    "\" ! qtdemux ! aacparse ! avdec_aac ! audioconvert ! audioresample ! "
                    "audio/x-raw,format=F32LE,channels=1,rate=" +
                    std::to_string(rate) + " ! appsink name=s sync=false",
                [&](GstSample* sample) {
                    GstMapInfo map;
                    GstBuffer* buffer = gst_sample_get_buffer(sample);
                    if (soundStart < 0) {
                        soundStart = double(GST_BUFFER_PTS(buffer)) / 1e9;
                    }
                    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                        const auto* data = reinterpret_cast<const float*>(map.data);
                        sound.insert(sound.end(), data, data + map.size / sizeof(float));
                        gst_buffer_unmap(buffer, &map);
                    }
                });
    double gapSeconds = 0;
    int stretches = 0;
    const int windows = int(sound.size()) / window;
    if (audioOk && windows > 0) {
        std::vector<bool> missing(std::size_t(windows), false);
        for (double hz : {440.0, 880.0}) {
            std::vector<double> power(static_cast<std::size_t>(windows));
            for (int w = 0; w < windows; ++w) {
                power[w] = scene::bandPower(&sound[std::size_t(w) * window], window, hz, rate);
            }
            std::vector<double> sorted = power;
            std::nth_element(sorted.begin(), sorted.begin() + windows / 2, sorted.end());
            const double floor = sorted[windows / 2] / 10;
            for (int w = 0; w < windows; ++w) {
                missing[w] = missing[w] || power[w] < floor;
            }
        }
        // Only between the first and the last window that carries both tones.
        int first = 0, last = windows - 1;
        while (first < windows && missing[first]) {
            ++first;
        }
        while (last > first && missing[last]) {
            --last;
        }
        for (int w = first; w <= last; ++w) {
            if (missing[w]) {
                gapSeconds += window / double(rate);
                if (w == first || !missing[w - 1]) {
                    ++stretches;
                }
            }
        }
    }
    std::printf(
        "frames=%zu unreadable=%ld distinct=%zu repeats=%zu first=%d last=%d maxgap=%d "
        "worstsecond=%d psnr=%.2f psnr_text=%.2f psnr_moving=%.2f ssim=%.4f tserr_ms=%.1f "
        "sound_s=%.2f audiogap_s=%.2f audiogaps=%d\n",
        frames.size() + std::size_t(unreadable), unreadable, numbers.size(),
        frames.size() - numbers.size(), numbers.empty() ? -1 : numbers.front(),
        numbers.empty() ? -1 : numbers.back(), maxGap, worstSecond, light ? NAN : psnr,
        light ? NAN : psnrOf(areaError[text], areaPixels[text]),
        light ? NAN : psnrOf(areaError[moving], areaPixels[moving]),
        compared ? ssimSum / double(compared) : NAN, timeError * 1000, double(sound.size()) / rate,
        gapSeconds, stretches);
    if (const char* ticksAt = std::getenv("SCORE_TICKS_AT")) {
        std::vector<scene::RecordedFrame> recorded;
        for (const Frame& frame : frames) {
            recorded.push_back({frame.n, frame.seconds});
        }
        const scene::ClickLags lags =
            scene::clickLags(sound, rate, std::max(0.0, soundStart), recorded,
                             scene::framesPerSecond, std::atof(ticksAt));
        std::printf(
            "clicks=%d lag_first_ms=%.1f lag_last_ms=%.1f drift_ms=%.1f lag_spread_ms=%.1f\n",
            lags.clicks, lags.firstMinuteMs, lags.lastMinuteMs,
            lags.lastMinuteMs - lags.firstMinuteMs, lags.spreadMs);
    }
    return 0;
}

// Every frame of `seconds`, raw, to the standard output.
int raw(scene::Kind kind, int seconds) {
    const scene::Picture picture(kind);
    std::vector<std::uint32_t> frame(std::size_t(scene::width) * scene::height);
    for (std::uint32_t n = 0; n < std::uint32_t(seconds * scene::framesPerSecond); ++n) {
        picture.draw(n, frame.data(), scene::width, true);
        if (std::fwrite(frame.data(), sizeof frame[0], frame.size(), stdout) != frame.size()) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    scene::Kind kind = scene::Kind::moving;
    const char* named = mode == "score" ? (argc > 3 ? argv[3] : "") : (argc > 2 ? argv[2] : "");
    if (!scene::kindNamed(named, kind)) {
        std::fprintf(stderr, "no scene named %s\n", named);
        return 2;
    }
    if (mode == "show") {
        std::signal(SIGTERM, [](int) { stopRequested = true; });
        std::signal(SIGINT, [](int) { stopRequested = true; });
        return show(kind);
    }
    if (mode == "score" && argc > 2) {
        gst_init(&argc, &argv);
        return score(argv[2], kind);
    }
    if (mode == "raw" && argc > 3) {
        return raw(kind, std::atoi(argv[3]));
    }
    std::fprintf(stderr,
                 "usage: capture_scene show [SCENE] | capture_scene score FILE.mp4 [SCENE] | "
                 "capture_scene raw SCENE SECONDS\n");
    return 2;
}
