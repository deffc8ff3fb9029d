/*
 * Answers questions about audio devices by opening a connection for each call, starting a query
 * and waiting while libpulse calls the collect functions. These write through `userdata` into a
 * local variable of the calling method, which outlives the query because wait() returns only when
 * it has ended or been cancelled.
 */
#include "platform/linux/PulseAudioDevices.h"

#include "platform/linux/PulseConnection.h"

namespace {

void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    // libpulse calls this once for each source and a last time with `eol` set, when there is no
    // source to read.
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
    // A server without a default source leaves the caller's string empty.
    if (info && info->default_source_name) {
        *static_cast<QString*>(userdata) = QString::fromUtf8(info->default_source_name);
    }
}

void collectDefaultSink(pa_context*, const pa_server_info* info, void* userdata) {
    if (info && info->default_sink_name) {
        *static_cast<QString*>(userdata) = QString::fromUtf8(info->default_sink_name);
    }
}

void collectSinkDescription(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (!eol && info && info->description) {
        *static_cast<QString*>(userdata) = QString::fromUtf8(info->description);
    }
}

}  // namespace

QList<CaptureDevice> PulseAudioDevices::inputDevices() {
    QList<CaptureDevice> devices;
    PulseConnection connection;
    // An unreachable server gives an empty list, the same as a machine without microphones.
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

QString PulseAudioDevices::defaultOutputName() {
    QString sink;
    QString description;
    PulseConnection connection;
    // Takes two queries on one connection: the server information names the default sink, then
    // that name finds its description. If the first fails or names no sink, the second is skipped
    // and the result stays empty.
    if (connection.ready() &&
        connection.wait(
            pa_context_get_server_info(connection.context(), collectDefaultSink, &sink)) &&
        !sink.isEmpty()) {
        connection.wait(pa_context_get_sink_info_by_name(
            connection.context(), sink.toUtf8().constData(), collectSinkDescription, &description));
    }
    return description;
}
