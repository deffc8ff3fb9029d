// Walks the accessibility tree of every window of a browser process through
// AtspiAccessibilityTree, as the meeting signals read it, and prints per walk the elements
// visited, the wall time, our CPU time and the browser's CPU time.
//
// usage: accessibility_bench PID [WALKS] [--everything]
// Without --everything the walk does not enter pages other than meetings (as the detection
// does): the browser's interface plus the meeting page. With it, every page is walked too.
// Each walk is made over the browser's direct connection and through the bus daemon.
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/linux/accessibility/AtspiAccessibilityTree.h"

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

struct Figures {
    QList<double> wallMs;
    double ownCpu = 0, browserCpu = 0;
    int elements = 0, windows = 0;
};

// One walk of every window of the process; false when it has no tree.
bool measure(AtspiAccessibilityTree& tree, qint64 pid, bool everything, Figures& figures) {
    QElapsedTimer clock;
    clock.start();
    const double ownStart = cpuSeconds(), browserStart = processCpuSeconds(pid);
    const Element app = tree.application(pid, 100ms);
    if (!app) {
        return false;
    }
    const QList<Element> windows = app->elements("AXWindows").value_or(QList<Element>());
    figures.elements = 0;
    for (const Element& window : windows) {
        figures.elements += walk(window, everything);
    }
    figures.windows = int(windows.size());
    figures.wallMs.append(double(clock.nsecsElapsed()) / 1e6);
    figures.ownCpu += cpuSeconds() - ownStart;
    figures.browserCpu += processCpuSeconds(pid) - browserStart;
    return true;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void print(const char* connection, const Figures& figures) {
    const auto walks = double(figures.wallMs.size());
    std::printf(
        "  %-18s %4d elements in %d windows: %7.1f ms wall (median), %6.1f ms our CPU, "
        "%6.1f ms browser CPU, %.3f ms wall per element\n",
        connection, figures.elements, figures.windows, median(figures.wallMs),
        figures.ownCpu * 1000 / walks, figures.browserCpu * 1000 / walks,
        median(figures.wallMs) / std::max(1, figures.elements));
}

}  // namespace

// The two ways of connecting take turns, walk by walk, so that both see the same load.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool everything = arguments.removeAll("--everything") > 0;
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: accessibility_bench PID [WALKS] [--everything]\n");
        return 2;
    }
    const qint64 pid = arguments.value(0).toLongLong();
    const int walks = std::max(1, arguments.value(1, "10").toInt());

    AtspiAccessibilityTree direct(1000ms, true), throughBus(1000ms, false);
    Figures directFigures, busFigures;
    for (int round = 0; round < walks; ++round) {
        if (!measure(direct, pid, everything, directFigures) ||
            !measure(throughBus, pid, everything, busFigures)) {
            std::fprintf(stderr, "process %lld has no accessibility tree\n", (long long)pid);
            return 1;
        }
    }
    std::printf("walk of %s, per walk (%d walks each):\n",
                everything ? "every page" : "the interface and the meeting page", walks);
    print("direct connection", directFigures);
    print("through the bus", busFigures);
    return 0;
}
