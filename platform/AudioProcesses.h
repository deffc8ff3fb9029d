#pragma once

#include <QList>
#include <QString>
#include <optional>

// An application that has audio open on the sound server right now, under the bundle
// identifier the meeting rules use (a helper process of an application carries the
// application's identifier followed by ".helper…").
struct AudioProcess {
    QString bundleID;
    bool runningInput = false;   // recording from a microphone or another input
    bool runningOutput = false;  // playing

    bool operator==(const AudioProcess&) const = default;
};

// The sound server's list of applications using audio. Safe to call from any thread.
class AudioProcesses {
public:
    virtual ~AudioProcesses() = default;

    // Nothing when the list could not be read (no sound server); applications whose identity is
    // unknown are left out.
    virtual std::optional<QList<AudioProcess>> audioProcesses() = 0;
};
