#pragma once

#include <QSocketNotifier>
#include <memory>

#include "platform/SessionEndWatch.h"

// SIGTERM (log-out and shut-down under systemd, `kill`), SIGHUP (the terminal or session gone)
// and SIGINT (Ctrl+C) end the session: the signal handler only writes a byte to a pipe, which
// the main thread's event loop reads. The handler stays installed after the watch is gone, so
// that later signals never end the process before its teardown is done.
class SignalSessionEndWatch : public SessionEndWatch {
    Q_OBJECT

public:
    SignalSessionEndWatch();
    ~SignalSessionEndWatch() override;

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
};
