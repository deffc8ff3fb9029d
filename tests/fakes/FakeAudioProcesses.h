#pragma once

#include "platform/AudioProcesses.h"

// The sound server's list as the test sets it; nothing = the list could not be read.
class FakeAudioProcesses : public AudioProcesses {
public:
    std::optional<QList<AudioProcess>> audioProcesses() override { return processes; }

    std::optional<QList<AudioProcess>> processes = QList<AudioProcess>();
};
