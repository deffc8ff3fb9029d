/*
 * Posts 100 jobs to a queue and checks that they ran in posting order, on one thread other than
 * the test's.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <vector>

#include "platform/base/SerialQueue.h"

TEST(SerialQueue, RunsItsWorkInOrderOnOneThreadOfItsOwnAndFinishesItWhenEnded) {
    std::vector<int> order;
    std::vector<QThread*> threads;
    {
        SerialQueue queue(QStringLiteral("report.vornic.audio-preview"));
        for (int i = 0; i < 100; ++i) {
            queue.post([&, i] {
                order.push_back(i);
                threads.push_back(QThread::currentThread());
            });
        }
    }
    // The queue's destructor has finished the work by now, so the vectors are read without a lock.
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], threads[0]);
    }
    EXPECT_NE(threads[0], QThread::currentThread());
}
