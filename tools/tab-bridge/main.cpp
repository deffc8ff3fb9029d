// VornicTabBridge: the native-messaging host of our browser extension. The browser starts it
// when the extension connects and ends it (closing standard input) when the extension goes.
// Meanwhile the application reaches the extension through the socket it listens on, named
// after the browser's process (our parent) and our own: the browser starts one host for each
// profile with the extension, and each keeps its own socket.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/base/OwnedFd.h"
#include "platform/linux/tabbridge/TabBridgeFolder.h"
#include "platform/linux/tabbridge/TabBridgeHost.h"

namespace {

// Ends the relay on a polite signal, so that the socket is removed on the way out.
int stopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stop, signal);
    }
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    return signalfd(-1, &stop, SFD_CLOEXEC);
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    const OwnedFd stop(stopSignals());
    const QString folder = TabBridgeFolder::path();
    if (!TabBridgeFolder::prepare(folder)) {
        return 1;
    }
    TabBridgeHost host(STDIN_FILENO, STDOUT_FILENO,
                       TabBridgeFolder::socketPath(folder, ::getppid(), ::getpid()));
    if (!host.listen()) {
        return 1;
    }
    host.run(stop.get());
    return 0;
}
