#pragma once

#include <memory>

#include "platform/AudioDevices.h"
#include "platform/linux/audio/PulseConnection.h"

// Audio inputs and the default output of the PulseAudio or PipeWire sound server, as the shared
// long-lived connection last saw them.
class PulseAudioDevices : public AudioDevices {
    Q_OBJECT

public:
    explicit PulseAudioDevices(
        std::shared_ptr<PulseConnection> connection = PulseConnection::shared(),
        QObject* parent = nullptr);

    bool ready() override;
    QList<CaptureDevice> inputDevices() override;
    QString defaultInput() override;
    QString defaultOutputName() override;

    // Everything the connection knows, the applications' streams included.
    PulseSnapshot snapshot() const { return connection_->snapshot(); }

private:
    std::shared_ptr<PulseConnection> connection_;
};
