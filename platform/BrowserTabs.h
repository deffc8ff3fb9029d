#pragma once

#include <QList>
#include <QStringList>

// The tab bridge: reads a running browser's tabs through the browser's own scripting interface
// and asks for permission to do so. Both calls block while the browser answers (at most 2 s per
// request); run them off the window's thread.
//
// Status codes: 0 success, -600 no scriptable application with that process, -1708 the browser's
// answer could not be read, -1712 a request timed out, -1743 automation refused (on Linux: our
// extension is not connected in that browser).
class BrowserTabs {
public:
    virtual ~BrowserTabs() = default;

    // The (address, title) entries of the active tab of each window, or of every tab when
    // `background`; entries read before a failure stay. `status` receives the outcome.
    virtual QList<QStringList> browserTabs(qint32 processID, bool safari, bool background,
                                           qint64& status) = 0;
    // 0 when this application may read the browser's tabs, -1743 when refused.
    virtual qint32 authorizeBrowser(qint32 processID) = 0;
};
