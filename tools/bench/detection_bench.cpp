// The detection's desktop sample as the call detector's main loop takes it: every 1.5 s one
// `windows()` and one `accessibleRooms()` over the real Linux sources, with the tab bridge also
// one `tabs()` of every tab of the browser. Prints per sample the wall time and this process's
// CPU time (all its threads: the D-Bus reader has its own), the browser's CPU time, and over the
// run the CPU share of one core and the resident memory at the start and the end. With --rest,
// windows that showed no meeting rest between walks as the detector lets them.
//
// usage: detection_bench BROWSER_PID SECONDS [--bridge] [--rest]
#include <sys/resource.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "detect/MacSignals.h"
#include "detect/QuietWindows.h"
#include "detect/ScriptedBrowserTabs.h"
#include "platform/linux/accessibility/AtspiAccessibilityTree.h"
#include "platform/linux/audio/PulseAudioProcesses.h"
#include "platform/linux/desktop/EwmhWindowList.h"
#include "platform/linux/desktop/ProcRunningApplications.h"
#include "platform/linux/tabbridge/ExtensionScriptingBridge.h"

namespace {

constexpr int cadenceMs = 1500;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds of a process and of every process below it.
double treeCpuSeconds(qint64 root) {
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    const QStringList entries = QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs);
    QHash<qint64, qint64> parents;
    QHash<qint64, double> cpu;
    for (const QString& entry : entries) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) {
            continue;
        }
        parents.insert(entry.toLongLong(), fields[1].toLongLong());
        cpu.insert(entry.toLongLong(), (fields[11].toDouble() + fields[12].toDouble()) / tick);
    }
    for (auto process = cpu.cbegin(); process != cpu.cend(); ++process) {
        for (qint64 up = process.key(); up > 1; up = parents.value(up, 0)) {
            if (up == root) {
                total += process.value();
                break;
            }
        }
    }
    return total;
}

double residentMiB() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

SignalSources desktopSources(bool bridge) {
    SignalSources sources;
    sources.audioProcesses = std::make_shared<PulseAudioProcesses>();
    sources.runningApplications = std::make_shared<ProcRunningApplications>();
    sources.windowList = std::make_shared<EwmhWindowList>();
    sources.accessibility = std::make_shared<AtspiAccessibilityTree>();
    if (bridge) {
        sources.browserTabs =
            std::make_shared<ScriptedBrowserTabs>(std::make_shared<ExtensionScriptingBridge>());
    }
    return sources;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool bridge = arguments.removeAll("--bridge") > 0;
    const bool rest = arguments.removeAll("--rest") > 0;
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: detection_bench BROWSER_PID SECONDS [--bridge] [--rest]\n");
        return 2;
    }
    const qint64 browser = arguments[0].toLongLong();
    const int seconds = arguments[1].toInt();
    const SignalSources sources = desktopSources(bridge);
    QuietWindows quiet;

    std::vector<double> wallMs, cpuMs, browserMs;
    int rooms = 0, tabRooms = 0;
    QString memory = QString::number(residentMiB(), 'f', 1);  // at the start, then each minute
    qint64 nextMinute = 60000;
    const double startBrowser = treeCpuSeconds(browser);
    double ourCpu = 0;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < seconds * 1000LL) {
        const qint64 due = run.elapsed() + cadenceMs;
        // Reading the browser's CPU walks /proc: kept out of our own figures.
        const double browserCpu = treeCpuSeconds(browser), cpu = processCpuSeconds();
        QElapsedTimer sample;
        sample.start();
        MacSignals::windows(sources);
        rooms = int(
            MacSignals::accessibleRooms(sources, MacSignals::Clock::now, rest ? &quiet : nullptr)
                .rooms.size());
        if (bridge) {
            tabRooms = 0;
            for (const RunningApplication& chrome :
                 sources.runningApplications->applications("com.google.Chrome")) {
                tabRooms += int(MacSignals::tabs(sources, chrome, true).rooms.size());
            }
        }
        wallMs.push_back(double(sample.nsecsElapsed()) / 1e6);
        cpuMs.push_back((processCpuSeconds() - cpu) * 1000);
        ourCpu += processCpuSeconds() - cpu;
        browserMs.push_back((treeCpuSeconds(browser) - browserCpu) * 1000);
        if (run.elapsed() >= nextMinute) {
            memory += QStringLiteral(" ") + QString::number(residentMiB(), 'f', 1);
            nextMinute += 60000;
        }
        QThread::msleep(std::max<qint64>(0, due - run.elapsed()));
    }
    const double elapsed = double(run.elapsed()) / 1000.0;
    const double share = ourCpu / elapsed * 100;
    const double browserShare = (treeCpuSeconds(browser) - startBrowser) / elapsed * 100;
    const auto over =
        std::count_if(wallMs.begin(), wallMs.end(), [](double ms) { return ms > 1300; });

    std::printf("%s, %s: %zu samples over %.0f s (rooms seen: %d accessibility, %d tabs)\n",
                bridge ? "with the tab bridge" : "without the tab bridge",
                rest ? "quiet windows rest" : "every window walked", wallMs.size(), elapsed, rooms,
                tabRooms);
    std::printf("  wall per sample     median %.0f ms, p95 %.0f ms, max %.0f ms; past 1.3 s: %ld\n",
                percentile(wallMs, 0.5), percentile(wallMs, 0.95), percentile(wallMs, 1.0),
                long(over));
    std::printf("  our CPU per sample  median %.0f ms, p95 %.0f ms\n", percentile(cpuMs, 0.5),
                percentile(cpuMs, 0.95));
    std::printf("  browser CPU/sample  median %.0f ms\n", percentile(browserMs, 0.5));
    std::printf("  CPU share of a core: ours %.1f%%, the browser's %.1f%%\n", share, browserShare);
    std::printf("  resident memory     MiB at the start, each minute and the end: %s %.1f\n",
                qPrintable(memory), residentMiB());
    return 0;
}
