#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// Debounces the detector's per-pass provider sets while nothing is recorded: a provider is
// announced on its second consecutive pass, and again only after more than 45 seconds away.
// The caller passes the time in; nothing here reads a clock.
class MeetingPresence {
public:
    using Clock = std::chrono::steady_clock;

    // The providers newly announced by this pass, in ascending order.
    QStringList sample(const QSet<QString>& current, Clock::time_point now);

    // Consecutive passes, ending with the latest, in which each provider was present.
    const QHash<QString, int>& hits() const { return hits_; }
    // When each provider was last present.
    const QHash<QString, Clock::time_point>& seen() const { return seen_; }
    // Providers already announced and not yet forgotten.
    const QSet<QString>& announced() const { return announced_; }

private:
    QHash<QString, int> hits_;
    QHash<QString, Clock::time_point> seen_;
    QSet<QString> announced_;
};

// Watches the meeting being recorded and reports its end once per absence: after 6 seconds
// of continuous absence, or at once when the user has demonstrably left.
class RecordingMeeting {
public:
    using Clock = std::chrono::steady_clock;

    // A recording of this meeting began; forgets any earlier absence.
    void began(const QSet<QString>& providers);
    // True exactly once per absence, in the pass that judges the meeting over. Any provider
    // in `current` counts as the meeting being present.
    bool ended(const QSet<QString>& current, Clock::time_point now, bool reliable,
               bool explicitExit = false);

    // The meeting's providers when the recording began; empty when it had no known meeting.
    const QSet<QString>& providers() const { return providers_; }
    // Start of the current stretch of absence.
    const std::optional<Clock::time_point>& missingSince() const { return missingSince_; }
    // The end of the current absence has been reported.
    bool notified() const { return notified_; }

private:
    QSet<QString> providers_;
    std::optional<Clock::time_point> missingSince_;
    bool notified_ = false;
};
