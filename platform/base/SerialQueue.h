#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;
class QThread;

// Runs the work given to it one piece at a time, in order, on a thread of its own: where a
// capture delivers its buffers so that whatever they touch is touched by one thread only.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    // Lets the work already given finish, then ends the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    void post(std::function<void()> work);

private:
    QString label_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;
};
