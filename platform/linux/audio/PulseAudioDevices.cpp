/*
 * Answers each question from the connection's latest snapshot and passes the connection's change
 * signal on as its own. Until the server has first answered, ready() is false and the list and
 * names are empty.
 */
#include "platform/linux/audio/PulseAudioDevices.h"

PulseAudioDevices::PulseAudioDevices(std::shared_ptr<PulseConnection> connection, QObject* parent)
    : AudioDevices(parent), connection_(std::move(connection)) {
    connect(connection_.get(), &PulseConnection::changed, this, &AudioDevices::changed);
}

bool PulseAudioDevices::ready() {
    return connection_->snapshot().answered;
}

QList<CaptureDevice> PulseAudioDevices::inputDevices() {
    return connection_->snapshot().inputs;
}

QString PulseAudioDevices::defaultInput() {
    return connection_->snapshot().defaultInput;
}

QString PulseAudioDevices::defaultOutputName() {
    return connection_->snapshot().defaultOutputName;
}
