/*
 * Tests QueuedMainThread, a queue whose work runs on the thread that owns it, and
 * NotificationCenter, which calls observers registered under a name. In the first test a worker
 * posts one task and then blocks in runAndWait while the owner drains the queue until the worker
 * signals that it is done. The recorded order shows the posted task ran before the waited one, and
 * both ran before runAndWait returned. The other tests cover runAndWait called on the owner
 * itself, and adding, posting to and removing observers.
 */
#include "platform/MainThread.h"

#include "platform/NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vantrel {

TEST(MainThread, RunAndWaitFromAWorkerRunsOnTheOwnerInOrder) {
    QueuedMainThread main;
    std::vector<int> order;
    // Set by the worker as its last step, so drainUntil stops only after all three entries are in.
    std::atomic<bool> finished{false};
    const auto owner = std::this_thread::get_id();
    std::thread worker([&] {
        main.post([&] { order.push_back(1); });
        main.runAndWait([&] {
            EXPECT_EQ(std::this_thread::get_id(), owner);
            order.push_back(2);
        });
        order.push_back(3); // after runAndWait returned: the owner has run both
        finished = true;
    });
    // The owner must keep draining here; runAndWait waits for the owner to run its task, so
    // without draining the worker would never get past it.
    main.drainUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThread, RunAndWaitOnTheOwnerRunsAtOnce) {
    QueuedMainThread main;
    bool ran = false;
    // On the owner thread runAndWait runs the block at once instead of queueing it, so the later
    // drain finds nothing and returns 0.
    main.runAndWait([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(main.drain(), 0);
}

// An observer is called only for the name it was registered under. After removeObserver with the
// token from addObserver, the second post reaches no one, so reloads stays at 1 and others at 0.
TEST(NotificationCenter, ObserversGetTheirNameOnlyAndCanBeRemoved) {
    NotificationCenter center;
    int reloads = 0, others = 0;
    const int token =
        center.addObserver(kReloadDataNotification, [&](const auto&, const auto&) { ++reloads; });
    center.addObserver("Other", [&](const auto&, const auto&) { ++others; });
    center.post(kReloadDataNotification);
    center.removeObserver(token);
    center.post(kReloadDataNotification);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(others, 0);
}

} // namespace vantrel
