#pragma once

#include <QList>
#include <optional>

#include "platform/linux/desktop/ApplicationIdentity.h"

// One process as /proc shows it, with what the identity table can tell it by.
struct ProcProcess {
    qint64 id = 0;
    qint64 parent = 0;
    uint user = 0;
    ApplicationIdentity::Clues clues;

    // Nothing when the process is gone.
    static std::optional<ProcProcess> read(qint64 processID);
    // Every process /proc lists, from the folder's names alone.
    static QList<qint64> listed();
    // The processes of the user this process runs as.
    static QList<qint64> ownProcesses();

    // The application it belongs to. A process started by a process of the same application
    // (a browser's renderer, an Electron app's audio service) is that application's helper.
    std::optional<ApplicationIdentity::Known> identity() const;
};
