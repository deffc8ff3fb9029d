#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "support/Await.h"

namespace {

QCoro::Task<int> answerAtTimeout(QTimer* timer, std::shared_ptr<bool> resumed) {
    co_await qCoro(timer, &QTimer::timeout);
    *resumed = true;
    co_return 7;
}

// Writes over the stack where the call that gave up had its locals.
[[gnu::noinline]] void overwriteStack() {
    volatile char bytes[4096];
    std::memset(const_cast<char*>(bytes), 0x5a, sizeof bytes);
}

}  // namespace

// A task that its test gave up on may still finish later, while other tests run: it must
// not write into the call that gave up, nor stop a later test's wait.
TEST(Await, ATaskFinishingAfterItsTimeOutResumesHarmlessly) {
    QTimer late;
    late.setSingleShot(true);
    late.start(300);
    auto resumed = std::make_shared<bool>(false);
    EXPECT_THROW(test::await(answerAtTimeout(&late, resumed), std::chrono::milliseconds(20)),
                 std::runtime_error);
    overwriteStack();

    QTimer next;
    next.setSingleShot(true);
    next.start(600);
    auto nextResumed = std::make_shared<bool>(false);
    EXPECT_EQ(test::await(answerAtTimeout(&next, nextResumed), std::chrono::seconds(5)), 7);
    EXPECT_TRUE(*resumed) << "the first task finished during the second wait";
    EXPECT_TRUE(*nextResumed);
}
