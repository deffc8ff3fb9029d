#pragma once

#include <memory>

#include "platform/AudioProcesses.h"
#include "platform/linux/audio/PulseConnection.h"
#include "platform/linux/desktop/ApplicationIdentity.h"

// The applications with running streams on the PulseAudio or PipeWire sound server, from the
// shared connection's latest snapshot (no round trip to the server per call). Recordings are
// input and playbacks output, except:
// - a recording of a monitor source is a capture of the computer's sound (ours among them),
//   not of a microphone, and does not count;
// - a corked stream is paused and moves no sound, so its application is not running audio
//   through it (a muted call keeps its microphone stream running, a paused video does not).
class PulseAudioProcesses : public AudioProcesses {
public:
    explicit PulseAudioProcesses(
        std::shared_ptr<PulseConnection> connection = PulseConnection::shared());

    std::optional<QList<AudioProcess>> audioProcesses() override;

    // The applications of one snapshot, one entry per identifier.
    static std::optional<QList<AudioProcess>> fromSnapshot(const PulseSnapshot& snapshot);

    // The application of a stream: its sandbox's id, else its process (a helper when started
    // by its application), else the binary and application id it gives.
    static std::optional<ApplicationIdentity::Known> identify(const PulseStream& stream);

private:
    std::shared_ptr<PulseConnection> connection_;
};
