#pragma once

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>

// Runs blocking work (file system, format checks) on `pool` and hands its result, or its
// exception, back to the awaiting coroutine on the caller's thread. `work` must own what it
// uses: the caller may be gone when it ends.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> offThread(QThreadPool* pool, Work work) {
    using Result = std::invoke_result_t<Work&>;
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    QFuture<Outcome> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value = work();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    Result result = std::move(*outcome.value);
    co_return result;
}

// The same on Qt's shared thread pool.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> offThread(Work work) {
    return offThread(QThreadPool::globalInstance(), std::move(work));
}
