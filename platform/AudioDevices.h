#pragma once

#include <QObject>

#include "platform/CaptureDevice.h"

// The sound server's audio inputs (microphones), monitors of outputs excluded, and the name of
// its default output. Reads return what the implementation last learnt and never wait for the
// sound server; `changed` is emitted on the object's thread when any of it changes.
class AudioDevices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // False until the sound server first answered (or was found absent): the lists are then not
    // known yet, which is not the same as empty.
    virtual bool ready() = 0;
    // Empty when no sound server answers: such a machine has no microphone to offer.
    virtual QList<CaptureDevice> inputDevices() = 0;
    // The `uniqueID` of the default input, "" when unknown.
    virtual QString defaultInput() = 0;
    // The name people know the default output by (the speakers), "" when unknown.
    virtual QString defaultOutputName() = 0;

signals:
    void changed();
};
