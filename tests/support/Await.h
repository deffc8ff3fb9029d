#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

// Runs a task to its end on the test's event loop and returns its result or rethrows its
// error. A task that never finishes fails the test after `limit` instead of hanging it.
namespace test {

namespace detail {

// Owned by the driving coroutine as much as by `await`: a task that finishes after its test
// gave up on it writes here, never into the stack frame of a call that has returned.
template <typename T>
struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> result;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->result.emplace();
        } else {
            outcome->result = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop) {
        outcome->loop->quit();
    }
}

template <typename T>
void runLoop(Outcome<T>& outcome, std::chrono::milliseconds limit) {
    if (outcome.done) {
        return;
    }
    QEventLoop loop;
    outcome.loop = &loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    outcome.loop = nullptr;
    if (!outcome.done) {
        // Fails the test that waited; the task may still finish later, into `outcome` only.
        throw std::runtime_error("the task did not finish within " + std::to_string(limit.count()) +
                                 " ms");
    }
}

}  // namespace detail

template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::drive(std::move(task), outcome);
    detail::runLoop(*outcome, limit);
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->result);
    }
}

}  // namespace test
