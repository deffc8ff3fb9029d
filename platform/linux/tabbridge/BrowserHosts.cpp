#include "platform/linux/tabbridge/BrowserHosts.h"

#include <algorithm>

#include "platform/ScriptingDelegate.h"
#include "platform/ScriptingException.h"
#include "platform/ScriptingStatus.h"

// The failure of one host's last request.
class BrowserHosts::HostStatus : public ScriptingDelegate {
public:
    qint64 code = 0;

    void eventDidFail(qint64 failed) override { code = failed; }
};

BrowserHosts::BrowserHosts(std::vector<std::unique_ptr<ScriptableBrowser>> hosts)
    : hosts_(std::move(hosts)), answered_(hosts_.size(), false) {
    for (const auto& host : hosts_) {
        statuses_.push_back(std::make_unique<HostStatus>());
        host->setDelegate(statuses_.back().get());
    }
}

BrowserHosts::~BrowserHosts() = default;

void BrowserHosts::setTimeout(std::chrono::milliseconds timeout) {
    for (const auto& host : hosts_) {
        host->setTimeout(timeout);
    }
}

QList<qint64> BrowserHosts::windows() {
    windows_.clear();
    answered_.assign(hosts_.size(), false);
    std::vector<Failure> failures;
    for (size_t host = 0; host < hosts_.size(); ++host) {
        std::optional<Failure> failure;
        if (const std::optional<QList<qint64>> ids = hostWindows(host, failure)) {
            for (qint64 id : *ids) {
                windows_.push_back(Window{host, id, std::nullopt});
            }
        } else if (failure->thrown || failure->code != ScriptingStatus::refused) {
            failures.push_back(*failure);
        }
    }
    if (std::find(answered_.begin(), answered_.end(), true) == answered_.end()) {
        windows_.clear();
        repeat(failures.empty() ? Failure{ScriptingStatus::refused, nullptr} : failures.front());
        return {};
    }
    for (const Failure& failure : failures) {
        windows_.push_back(Window{0, 0, failure});
    }
    QList<qint64> ids;
    for (size_t i = 0; i < windows_.size(); ++i) {
        ids.append(qint64(i));
    }
    return ids;
}

QList<ScriptedTab> BrowserHosts::tabs(qint64 id) {
    const Window& read = window(id);
    if (read.failure) {
        repeat(*read.failure);
        return {};
    }
    begin(read.host);
    QList<ScriptedTab> tabs = hosts_[read.host]->tabs(read.id);
    finish(read.host);
    return tabs;
}

std::optional<ScriptedTab> BrowserHosts::activeTab(qint64 id) {
    const Window& read = window(id);
    if (read.failure) {
        repeat(*read.failure);
        return std::nullopt;
    }
    begin(read.host);
    std::optional<ScriptedTab> tab = hosts_[read.host]->activeTab(read.id);
    finish(read.host);
    return tab;
}

// The host's windows; nothing when it did not answer, with `failure` saying how.
std::optional<QList<qint64>> BrowserHosts::hostWindows(size_t host,
                                                       std::optional<Failure>& failure) {
    begin(host);
    QList<qint64> ids;
    try {
        ids = hosts_[host]->windows();
    } catch (...) {
        failure = Failure{0, std::current_exception()};
        return std::nullopt;
    }
    if (statuses_[host]->code != 0) {
        failure = Failure{statuses_[host]->code, nullptr};
        return std::nullopt;
    }
    answered_[host] = true;
    return ids;
}

const BrowserHosts::Window& BrowserHosts::window(qint64 window) const {
    if (window < 0 || size_t(window) >= windows_.size()) {
        throw ScriptingException("no such window");
    }
    return windows_[size_t(window)];
}

void BrowserHosts::begin(size_t host) {
    statuses_[host]->code = 0;
}

void BrowserHosts::finish(size_t host) {
    const qint64 code = statuses_[host]->code;
    if (code != 0 && !(code == ScriptingStatus::refused && anotherAnswered(host))) {
        repeat(Failure{code, nullptr});
    }
}

void BrowserHosts::repeat(const Failure& failure) {
    if (failure.thrown) {
        std::rethrow_exception(failure.thrown);
    }
    if (delegate_) {
        delegate_->eventDidFail(failure.code);
    }
}

bool BrowserHosts::anotherAnswered(size_t host) const {
    for (size_t other = 0; other < answered_.size(); ++other) {
        if (other != host && answered_[other]) {
            return true;
        }
    }
    return false;
}
