#pragma once

#include "platform/BrowserTabs.h"

// A browser that answers with the entries and status the test sets and remembers how it was
// asked.
class FakeBrowserTabs : public BrowserTabs {
public:
    struct Request {
        qint32 processID = 0;
        bool safari = false;
        bool background = false;
    };

    QList<QStringList> browserTabs(qint32 processID, bool safari, bool background,
                                   qint64& status) override {
        requests.append({processID, safari, background});
        status = answerStatus;
        return entries;
    }
    qint32 authorizeBrowser(qint32) override { return qint32(answerStatus); }

    QList<QStringList> entries;
    qint64 answerStatus = 0;
    QList<Request> requests;
};
