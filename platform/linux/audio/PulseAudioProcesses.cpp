#include "platform/linux/audio/PulseAudioProcesses.h"

#include <QMap>

#include "platform/linux/desktop/ProcProcess.h"

namespace {

// The process named in the stream, when it is the process that opened it: a process id from
// another namespace (a sandbox) may name an unrelated process here.
std::optional<ProcProcess> processOf(const PulseStream& stream) {
    auto process = ProcProcess::read(stream.processID);
    if (!process || stream.binary.isEmpty()) {
        return process;
    }
    const ApplicationIdentity::Clues& clues = process->clues;
    if (clues.binary == stream.binary || clues.command == stream.binary) {
        return process;
    }
    return std::nullopt;
}

}  // namespace

PulseAudioProcesses::PulseAudioProcesses(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::optional<ApplicationIdentity::Known> PulseAudioProcesses::identify(const PulseStream& stream) {
    if (!stream.flatpakID.isEmpty()) {
        ApplicationIdentity::Clues sandbox;
        sandbox.package = stream.flatpakID;
        if (auto known = ApplicationIdentity::identify(sandbox)) {
            return known;
        }
    }
    if (const auto process = processOf(stream)) {
        if (auto known = process->identity()) {
            return known;
        }
    }
    ApplicationIdentity::Clues given;
    given.binary = stream.binary;
    given.package = stream.applicationID;
    return ApplicationIdentity::identify(given);
}

std::optional<QList<AudioProcess>> PulseAudioProcesses::audioProcesses() {
    return fromSnapshot(connection_->snapshot());
}

std::optional<QList<AudioProcess>> PulseAudioProcesses::fromSnapshot(
    const PulseSnapshot& snapshot) {
    if (!snapshot.answered || !snapshot.connected) {
        return std::nullopt;
    }
    QMap<QString, AudioProcess> byIdentifier;
    for (const PulseStream& stream : snapshot.streams) {
        // Another recorder's capture (of the computer's sound, or a production tool's input) is
        // no sign of a call, even when a meeting application's process opened it.
        const bool input = stream.kind == PulseStream::Kind::recording && !stream.recordsMonitor &&
                           stream.role != QLatin1String("production");
        const bool output = stream.kind == PulseStream::Kind::playing;
        if (stream.corked || (!input && !output)) {
            continue;
        }
        const auto known = identify(stream);
        if (!known) {
            continue;
        }
        AudioProcess& process = byIdentifier[known->identifier()];
        process.bundleID = known->identifier();
        process.runningInput = process.runningInput || input;
        process.runningOutput = process.runningOutput || output;
    }
    return byIdentifier.values();
}
