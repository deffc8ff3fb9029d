// Walks the accessibility tree of every window of a browser process through
// AtspiAccessibilityTree, as the meeting signals read it, and prints per walk the elements
// visited, the wall time, our CPU time and the browser's CPU time.
//
// usage: accessibility_bench PID [WALKS] [--everything] [--through-bus]
// Without --everything the walk does not enter pages other than meetings (as the detection
// does): the browser's interface plus the meeting page. With it, every page is walked too.
// --through-bus reads through the bus daemon instead of the browser's direct connection.
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <ctime>

#include "platform/linux/AtspiAccessibilityTree.h"

using namespace std::chrono_literals;

namespace {

using Element = std::shared_ptr<AccessibleElement>;

QString textOf(const Element& element, const char* attribute) {
    return element->text(attribute).value_or(QString());
}

// The attributes the detection reads of an element, by its role; whether to go inside.
bool readLikeTheDetection(const Element& element, bool everything) {
    const QString role = textOf(element, "AXRole");
    if (role == "AXWebArea") {
        return everything || textOf(element, "AXURL").contains("meet.google.com");
    }
    if (role == "AXButton") {
        textOf(element, "AXTitle");
        textOf(element, "AXDescription");
    } else if (role == "AXTextField" || role == "AXComboBox") {
        if (textOf(element, "AXDescription").toLower().contains("address")) {
            textOf(element, "AXValue");
        }
    }
    return true;
}

int walk(const Element& window, bool everything) {
    int visited = 0;
    QList<Element> stack{window};
    textOf(window, "AXDocument");
    while (!stack.isEmpty()) {
        const Element element = stack.takeLast();
        ++visited;
        if (!readLikeTheDetection(element, everything)) {
            continue;
        }
        const QList<Element> children = element->elements("AXChildren").value_or(QList<Element>());
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack.append(*child);
        }
    }
    return visited;
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// User and system time of another process, from /proc.
double processCpuSeconds(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool everything = arguments.removeAll("--everything") > 0;
    const bool throughBus = arguments.removeAll("--through-bus") > 0;
    if (arguments.isEmpty()) {
        std::fprintf(stderr,
                     "usage: accessibility_bench PID [WALKS] [--everything] [--through-bus]\n");
        return 2;
    }
    const qint64 pid = arguments.value(0).toLongLong();
    const int walks = std::max(1, arguments.value(1, "10").toInt());

    AtspiAccessibilityTree tree(1000ms, !throughBus);
    QElapsedTimer clock;
    double wallMs = 0, ownCpu = 0, browserCpu = 0;
    int elements = 0, windows = 0;
    for (int round = 0; round < walks; ++round) {
        clock.start();
        const double ownStart = cpuSeconds(), browserStart = processCpuSeconds(pid);
        const Element app = tree.application(pid, 100ms);
        if (!app) {
            std::fprintf(stderr, "process %lld has no accessibility tree\n", (long long)pid);
            return 1;
        }
        const QList<Element> found = app->elements("AXWindows").value_or(QList<Element>());
        elements = 0;
        for (const Element& window : found) {
            elements += walk(window, everything);
        }
        windows = int(found.size());
        wallMs += double(clock.nsecsElapsed()) / 1e6;
        ownCpu += cpuSeconds() - ownStart;
        browserCpu += processCpuSeconds(pid) - browserStart;
    }
    std::printf("walk (%s, %s): %d windows, %d elements visited\n",
                everything ? "every page" : "interface and meeting page",
                throughBus ? "through the bus" : "direct connection", windows, elements);
    std::printf("per walk: %.1f ms wall, %.1f ms our CPU, %.1f ms browser CPU (%d walks)\n",
                wallMs / walks, ownCpu * 1000 / walks, browserCpu * 1000 / walks, walks);
    std::printf("per element: %.3f ms wall\n", wallMs / walks / std::max(1, elements));
    return 0;
}
