#include "platform/linux/PulseAudioDevices.h"

#include "platform/linux/PulseConnection.h"

namespace {

void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    if (eol || !info) {
        return;
    }
    // A monitor replays what an output plays; it is not a microphone.
    if (info->monitor_of_sink != PA_INVALID_INDEX) {
        return;
    }
    auto* devices = static_cast<QList<CaptureDevice>*>(userdata);
    devices->append({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
}

void collectDefaultSource(pa_context*, const pa_server_info* info, void* userdata) {
    if (info && info->default_source_name) {
        *static_cast<QString*>(userdata) = QString::fromUtf8(info->default_source_name);
    }
}

}  // namespace

QList<CaptureDevice> PulseAudioDevices::inputDevices() {
    QList<CaptureDevice> devices;
    PulseConnection connection;
    if (connection.ready()) {
        connection.wait(
            pa_context_get_source_info_list(connection.context(), collectSource, &devices));
    }
    return devices;
}

QString PulseAudioDevices::defaultInput() {
    QString name;
    PulseConnection connection;
    if (connection.ready()) {
        connection.wait(
            pa_context_get_server_info(connection.context(), collectDefaultSource, &name));
    }
    return name;
}
