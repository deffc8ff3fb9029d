#include "platform/linux/desktop/SignalSessionEndWatch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

// Written by the handler, read by the event loop; one pair per process.
int pipeEnds[2] = {-1, -1};
constexpr std::array<int, 3> watched{SIGTERM, SIGHUP, SIGINT};

void handle(int signalNumber) {
    const int saved = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

SignalSessionEndWatch::SignalSessionEndWatch() {
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalSessionEndWatch::readPipe);
    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : watched) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

// The handler stays until the process ends: a signal during the teardown that follows the
// session's end (a burst of SIGTERM from a session manager) would otherwise kill the process
// halfway, before the launch socket and the like are removed. The pipe stays open for it.
SignalSessionEndWatch::~SignalSessionEndWatch() = default;

void SignalSessionEndWatch::readPipe() {
    std::array<char, 64> bytes{};
    bool any = false;
    while (::read(pipeEnds[0], bytes.data(), bytes.size()) > 0) {
        any = true;
    }
    if (any) {
        emit ending();
    }
}
