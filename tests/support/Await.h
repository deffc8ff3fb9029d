#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs a task to its end on the test's event loop and returns its result or rethrows its
// error. A task that never finishes fails the test after `limit` instead of hanging it.
namespace test {

namespace detail {

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error,
                        bool* done, QEventLoop* loop) {
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done,
                                   QEventLoop* loop) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline void runLoop(QEventLoop& loop, const bool& done, std::chrono::milliseconds limit) {
    if (done) {
        return;
    }
    bool timedOut = false;
    QTimer::singleShot(limit, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    if (timedOut && !done) {
        throw std::runtime_error("the task did not finish in time");
    }
}

}  // namespace detail

template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        detail::driveVoid(std::move(task), &error, &done, &loop);
        detail::runLoop(loop, done, limit);
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        detail::drive(std::move(task), &result, &error, &done, &loop);
        detail::runLoop(loop, done, limit);
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

}  // namespace test
