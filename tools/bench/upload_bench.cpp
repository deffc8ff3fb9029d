// Uploads one recording through the service client to the local service and prints what it
// cost, as key=value lines for tools/bench/upload-bench.sh: wall time of the whole upload, of the
// requests before the content and of the content transfer, CPU time of this process, and peak
// resident memory above idle.
// Run under tests/env/with-service.sh.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <cstdio>
#include <exception>

#include "platform/base/Error.h"
#include "service/API.h"
#include "service/SessionVault.h"
#include "support/Await.h"
#include "support/LocalService.h"

namespace {

// A line of /proc/self/status such as "VmHWM:  1234 kB", in KiB; -1 when absent.
qint64 statusKiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Lets VmHWM start again from the current resident size, so that the peak seen later belongs
// to the upload alone.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

struct Cpu {
    double user = 0;
    double system = 0;
};

Cpu cpuNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

QJsonObject contentRequest(LocalService& service) {
    for (const QJsonValue& each : service.requests()) {
        const QJsonObject request = each.toObject();
        if (request["method"].toString() == QLatin1String("PUT") &&
            request["path"].toString().endsWith(QLatin1String("/content"))) {
            return request;
        }
    }
    return {};
}

int run(const QString& source) {
    LocalService service;
    API api(service.origin, std::make_shared<SessionVault>(SessionVault::Config{}));
    const QString owner = service.signIn(api);
    // The connection and TLS session exist before the idle size is taken, as in the
    // application, which has talked to the service before it uploads.
    test::await(api.token());
    service.clearRequests();

    const Entry entry{QUuid::createUuid(), owner, QDateTime::currentDateTimeUtc(),
                      QFileInfo(source).fileName()};
    const qint64 idle = statusKiB("VmRSS");
    const bool peakReset = resetPeak();
    const Cpu before = cpuNow();
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    test::await(api.upload(entry, source), std::chrono::hours(1));
    const double wall = clock.nsecsElapsed() / 1e9;
    const Cpu after = cpuNow();
    const qint64 peak = statusKiB("VmHWM");

    const QJsonObject content = contentRequest(service);
    const QJsonObject stored = service.state()["recordings"].toArray().last().toObject();
    if (content.isEmpty() || stored["size"].toInteger() != QFileInfo(source).size()) {
        std::fprintf(stderr, "the service did not store the whole file\n");
        return 1;
    }
    // The service logs the content request when its head arrives: before that the client was
    // checking and registering the recording, after it the body was on the wire.
    const qint64 contentAt =
        QDateTime::fromString(content["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    const double requests = qMax<qint64>(0, contentAt - startedAt) / 1e3;

    std::printf("file_bytes=%lld\n", QFileInfo(source).size());
    std::printf("body_bytes=%lld\n", content["bodyLength"].toInteger());
    std::printf("wall_s=%.3f\n", wall);
    std::printf("before_s=%.3f\n", requests);
    std::printf("transfer_s=%.3f\n", wall - requests);
    std::printf("user_s=%.3f\n", after.user - before.user);
    std::printf("sys_s=%.3f\n", after.system - before.system);
    std::printf("idle_kib=%lld\n", idle);
    std::printf("peak_kib=%lld\n", peakReset ? peak : -1LL);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: %s RECORDING.mp4 (under tests/env/with-service.sh)\n",
                     argv[0]);
        return 2;
    }
    try {
        return run(arguments[1]);
    } catch (...) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(describe(std::current_exception())));
        return 1;
    }
}
