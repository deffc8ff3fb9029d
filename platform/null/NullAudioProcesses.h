#pragma once

#include "platform/AudioProcesses.h"

// No sound server to ask: the list cannot be read.
class NullAudioProcesses : public AudioProcesses {
public:
    std::optional<QList<AudioProcess>> audioProcesses() override { return std::nullopt; }
};
