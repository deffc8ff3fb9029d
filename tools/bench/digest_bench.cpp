// Hashes one file with the updater's image digest and prints the time, the throughput and the
// process's peak resident memory (before and after), for tools/bench/digest-bench.sh.
#include <sys/resource.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <chrono>
#include <cstdio>

#include "update/MacUpdate.h"

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: digest_bench FILE\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    const QString digest = MacUpdate::imageDigest(path);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double mib = double(QFileInfo(path).size()) / (1 << 20);
    std::printf("digest %s\nseconds %.3f\nMiB/s %.1f\npeak_rss_kib_before %ld\npeak_rss_kib %ld\n",
                qPrintable(digest), elapsed.count(), mib / elapsed.count(), before, peakKiB());
    return 0;
}
