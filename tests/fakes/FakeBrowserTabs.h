#pragma once

#include <QHash>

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
        status = statusOf.value(processID, answerStatus);
        return entriesOf.value(processID, entries);
    }
    qint32 authorizeBrowser(qint32 processID) override {
        return authorizationOf.value(processID, qint32(answerStatus));
    }

    QList<QStringList> entries;
    qint64 answerStatus = 0;
    // The answers of single browser processes, where they differ from the ones above.
    QHash<qint32, QList<QStringList>> entriesOf;
    QHash<qint32, qint64> statusOf;
    QHash<qint32, qint32> authorizationOf;
    QList<Request> requests;
};
