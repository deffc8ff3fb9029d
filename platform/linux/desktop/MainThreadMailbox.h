#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

// Runs work on the thread of a receiver object (the main thread), posted from any thread. Once
// closed, nothing more runs: later posts are dropped, and so is work already queued. Shared, so
// that a queued call outlives its owner safely.
class MainThreadMailbox : public std::enable_shared_from_this<MainThreadMailbox> {
public:
    static std::shared_ptr<MainThreadMailbox> create(QObject* receiver);

    // Thread-safe.
    void post(std::function<void()> work);
    // On the receiver's thread.
    void close();

private:
    explicit MainThreadMailbox(QObject* receiver) : receiver_(receiver) {}

    std::mutex mutex_;
    QObject* receiver_;
    bool open_ = true;
};
