#pragma once

#include <QList>
#include <exception>
#include <memory>
#include <vector>

#include "platform/ScriptableBrowser.h"

// One browser process read through every host of our extension in it: the browser runs one per
// profile that has the extension, each seeing only its own profile's windows. Their windows are
// merged; the browser reads as refused only when no host answers.
//
// A host that refuses while another answers is one that has gone (its profile closed) or one not
// to trust: it is left out. A host whose extension is there but did not answer (timed out, or an
// answer that cannot be read) may hold a meeting: it becomes one last window whose read repeats
// that failure, so the other hosts' windows are read first and the browser still reads as not
// fully read.
class BrowserHosts : public ScriptableBrowser {
public:
    explicit BrowserHosts(std::vector<std::unique_ptr<ScriptableBrowser>> hosts);
    ~BrowserHosts() override;

    void setDelegate(ScriptingDelegate* delegate) override { delegate_ = delegate; }
    void setTimeout(std::chrono::milliseconds timeout) override;

    QList<qint64> windows() override;
    QList<ScriptedTab> tabs(qint64 window) override;
    std::optional<ScriptedTab> activeTab(qint64 window) override;

private:
    class HostStatus;

    // What a request to a host ended with, when it did not answer.
    struct Failure {
        qint64 code = 0;
        std::exception_ptr thrown;
    };
    // A window of one host, or a host's failure standing in for its windows.
    struct Window {
        size_t host = 0;
        qint64 id = 0;
        std::optional<Failure> failure;
    };

    std::optional<QList<qint64>> hostWindows(size_t host, std::optional<Failure>& failure);
    const Window& window(qint64 window) const;
    void begin(size_t host);
    // Passes a failure of the host's last request on, except the refusal of a host that has gone
    // while another answered.
    void finish(size_t host);
    void repeat(const Failure& failure);
    bool anotherAnswered(size_t host) const;

    std::vector<std::unique_ptr<ScriptableBrowser>> hosts_;
    std::vector<std::unique_ptr<HostStatus>> statuses_;
    std::vector<bool> answered_;
    std::vector<Window> windows_;
    ScriptingDelegate* delegate_ = nullptr;
};
