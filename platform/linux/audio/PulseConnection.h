#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include "platform/CaptureDevice.h"

// A stream an application has open on the sound server: a source output records, a sink input
// plays.
struct PulseStream {
    enum class Kind { recording, playing };
    Kind kind = Kind::playing;
    quint32 index = 0;
    QString binary;         // application.process.binary
    QString application;    // application.name
    qint64 processID = 0;   // application.process.id, 0 when not given
    QString applicationID;  // application.id, often the desktop-file id
    QString flatpakID;      // the sandboxed application's id, "" outside a sandbox
    bool corked = false;
    quint32 device = 0;           // the source recorded from or the sink played to
    bool recordsMonitor = false;  // a recording of what an output plays, not of an input
    QString role;                 // media.role: "production" for recorders and streaming tools

    bool operator==(const PulseStream&) const = default;
};

// What the sound server last said.
struct PulseSnapshot {
    bool answered = false;  // connected and read everything once, or found absent
    bool connected = false;
    QList<CaptureDevice> inputs;  // sources that are not monitors
    QString defaultInput;
    QString defaultOutput;            // the default sink's name
    QString defaultOutputName;        // its description
    QByteArray defaultOutputMonitor;  // the source that replays it
    QList<PulseStream> streams;
    QList<quint32> monitors;  // sources that replay an output

    bool operator==(const PulseSnapshot&) const = default;
};

// One long-lived connection to the user's sound server (PULSE_SERVER or the runtime folder's
// socket) on libpulse's own thread. It subscribes to sources, sinks, streams and the server's
// defaults and keeps a snapshot that any thread reads without waiting on the server; `changed`
// is emitted on the object's thread when the snapshot changes. A server that goes away is
// retried every `retry` until it is back.
class PulseConnection : public QObject {
    Q_OBJECT

public:
    explicit PulseConnection(std::chrono::milliseconds retry = std::chrono::seconds(1),
                             QObject* parent = nullptr);
    ~PulseConnection() override;

    // The connection shared by everything in the process that reads the sound server; made on
    // first use and kept while anyone holds it.
    static std::shared_ptr<PulseConnection> shared();

    PulseSnapshot snapshot() const;

signals:
    void changed();

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};
