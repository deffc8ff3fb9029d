#include "detect/DetectionThreads.h"

#include <QThreadPool>

namespace {

// Each loop waits for one sample at a time: the browser loop, the main loop, a loop of the
// configuration before finishing its last read, and the preferences' check of the browser.
constexpr int threads = 4;

}  // namespace

QThreadPool* DetectionThreads::pool() {
    // Never destroyed: a read still blocked when the application quits must not hold it up.
    static QThreadPool* const shared = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(threads);
        made->setObjectName(QStringLiteral("detection"));
        return made;
    }();
    return shared;
}
