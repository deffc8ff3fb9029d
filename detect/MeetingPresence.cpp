#include "detect/MeetingPresence.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr auto forgetAfter = 45s;
constexpr auto endAfter = 6s;

}  // namespace

QStringList MeetingPresence::sample(const QSet<QString>& current, Clock::time_point now) {
    // A count survives only while the provider is present in every pass.
    hits_.removeIf([&](QHash<QString, int>::iterator it) { return !current.contains(it.key()); });
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (now - it.value() > forgetAfter && !current.contains(it.key())) {
            announced_.remove(it.key());
            it = seen_.erase(it);
        } else {
            ++it;
        }
    }

    QStringList ordered(current.begin(), current.end());
    std::sort(ordered.begin(), ordered.end());
    QStringList fresh;
    for (const QString& provider : ordered) {
        const int count = ++hits_[provider];
        seen_[provider] = now;
        if (count >= 2 && !announced_.contains(provider)) {
            announced_.insert(provider);
            fresh.append(provider);
        }
    }
    return fresh;
}

void RecordingMeeting::began(const QSet<QString>& providers) {
    providers_ = providers;
    missingSince_.reset();
    notified_ = false;
}

bool RecordingMeeting::ended(const QSet<QString>& current, Clock::time_point now, bool reliable,
                             bool explicitExit) {
    if (providers_.isEmpty()) {
        return false;
    }
    // Any provider counts, not only the recorded ones: cutting a recording while a call is still
    // on screen is the costlier mistake.
    if (!current.isEmpty()) {
        notified_ = false;
        missingSince_.reset();
        return false;
    }
    if (notified_) {
        return false;
    }
    // A pass that could not see everything neither starts nor continues an absence.
    if (!reliable) {
        missingSince_.reset();
        return false;
    }
    if (!missingSince_) {
        missingSince_ = now;
    }
    if (explicitExit || now - *missingSince_ >= endAfter) {
        notified_ = true;
        return true;
    }
    return false;
}
