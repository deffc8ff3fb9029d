// Times the running-applications list as the meeting detector reads it: CALLS readings of the
// whole list, PERIOD_MS apart on a simulated clock, so that kept names are checked again as
// often as they would be at that pace without the bench having to wait. Prints the processes
// in /proc, the applications listed, the CPU time of the first reading (everything read) and
// of the following ones, and the share of one core at one reading per period.
//
// usage: running_apps_bench [CALLS] [PERIOD_MS]      (defaults: 400, 1500)
#include <dirent.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/linux/desktop/ProcRunningApplications.h"

namespace {

double cpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

int processesInProc() {
    int count = 0;
    if (DIR* folder = opendir("/proc")) {
        while (const dirent* entry = readdir(folder)) {
            count += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        }
        closedir(folder);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int calls = argc > 1 ? std::max(2, std::atoi(argv[1])) : 400;
    const int periodMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1500;

    auto now = std::chrono::steady_clock::now();
    // The active window is left out: the bench times /proc alone.
    ProcRunningApplications applications([] { return std::nullopt; }, std::chrono::seconds(5),
                                         [&now] { return now; });

    double start = cpuMicroseconds();
    const qsizetype listed = applications.runningApplications().size();
    const double first = cpuMicroseconds() - start;
    start = cpuMicroseconds();
    for (int call = 1; call < calls; ++call) {
        now += std::chrono::milliseconds(periodMs);
        applications.runningApplications();
    }
    const double each = (cpuMicroseconds() - start) / (calls - 1);

    QFile load("/proc/loadavg");
    load.open(QIODevice::ReadOnly);
    std::printf("processes in /proc %d\napplications listed %lld\n", processesInProc(),
                static_cast<long long>(listed));
    std::printf("first reading CPU us %.0f\nreadings %d, %d ms apart\nCPU us per reading %.1f\n",
                first, calls - 1, periodMs, each);
    std::printf("share of one core at one reading per period %.4f%%\n",
                each / (periodMs * 1e3) * 100);
    std::printf("load %s", load.readLine().constData());
    return 0;
}
