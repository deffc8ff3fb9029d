// One `MacSignals::windows()` sample against the real desktop: the window manager's EWMH list,
// /proc and the sound server's streams, with N windows of the benchmark's own on the display,
// owned in turn by 8 processes running under the names of known and unknown applications.
// Prints, for each N, the wall time and this thread's CPU time per sample (median and mean of
// the repetitions), and the same for reading the window list alone. The X server's and the
// window manager's own work is not in the CPU figure. Run by signals-bench.sh.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "detect/MacSignals.h"
#include "platform/linux/audio/PulseAudioProcesses.h"
#include "platform/linux/desktop/EwmhWindowList.h"
#include "platform/linux/desktop/ProcRunningApplications.h"
#include "support/X11TestWindows.h"

namespace {

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double wallMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

struct Figures {
    double wallMedian, wallMean, cpuMedian, cpuMean;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    return sum / double(values.size());
}

Figures measure(int repetitions, const std::function<void()>& sample) {
    sample();  // warm: the sound server's first snapshot, the library's atoms
    std::vector<double> walls, cpus;
    for (int i = 0; i < repetitions; ++i) {
        const double wall = wallMs();
        const double cpu = threadCpuMs();
        sample();
        cpus.push_back(threadCpuMs() - cpu);
        walls.push_back(wallMs() - wall);
    }
    return {median(walls), mean(walls), median(cpus), mean(cpus)};
}

// Waits until the window manager lists at least `count` windows.
bool listed(EwmhWindowList& list, int count) {
    for (int i = 0; i < 500; ++i) {
        if (list.windows().size() >= count) {
            return true;
        }
        QCoreApplication::processEvents();
        QProcess::execute("sleep", {"0.01"});
    }
    return false;
}

// Copies of sleep under application names, as the windows' owners; ended with the object.
class Owners {
public:
    Owners() {
        for (const QString name : {"zoom", "chromium", "slack", "firefox-esr", "telegram-desktop",
                                   "notes", "editor", "terminal"}) {
            const QString copy = folder_.filePath(name);
            QFile::copy("/usr/bin/sleep", copy);
            auto process = std::make_unique<QProcess>();
            process->start(copy, {"600"});
            process->waitForStarted();
            ids.push_back(process->processId());
            processes_.push_back(std::move(process));
        }
    }
    ~Owners() {
        for (const auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }

    std::vector<qint64> ids;

private:
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList counts = qEnvironmentVariable("WINDOWS", "10,50,200").split(',');
    const int repetitions = qEnvironmentVariableIntValue("REPETITIONS") ?: 50;

    X11TestWindows x;
    if (!x.ready()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    auto windowList = std::make_shared<EwmhWindowList>();
    SignalSources sources;
    sources.windowList = windowList;
    sources.runningApplications = std::make_shared<ProcRunningApplications>();
    sources.audioProcesses = std::make_shared<PulseAudioProcesses>();

    const Owners owners;
    const char* titles[] = {"Zoom Meeting", "Inbox - Chromium", "general - Slack", "Notes"};
    int made = 0;
    std::printf("%8s %10s %10s %10s %10s   %s\n", "windows", "wall med", "wall mean", "cpu med",
                "cpu mean", "(ms per sample)");
    for (const QString& text : counts) {
        const int count = text.toInt();
        for (; made < count; ++made) {
            x.create(X11TestWindows::Hints()
                         .title(titles[made % 4])
                         .pid(owners.ids[size_t(made) % owners.ids.size()]));
        }
        if (!listed(*windowList, count)) {
            std::fprintf(stderr, "the window manager did not list %d windows\n", count);
            return 1;
        }
        const Figures list = measure(repetitions, [&] { windowList->windows(); });
        const Figures all = measure(repetitions, [&] { MacSignals::windows(sources); });
        std::printf("%8d %10.2f %10.2f %10.2f %10.2f   window list alone\n", count, list.wallMedian,
                    list.wallMean, list.cpuMedian, list.cpuMean);
        std::printf("%8d %10.2f %10.2f %10.2f %10.2f   windows()\n", count, all.wallMedian,
                    all.wallMean, all.cpuMedian, all.cpuMean);
    }
    return 0;
}
