/*
 * Exercises TaskExecutor's single worker through silent tasks and through tasks that hand back a
 * future. Tasks capture locals by reference, so a test that reads what they wrote first waits
 * through waitForAll or the executor's destructor.
 */
#include <Brisel/core/task_executor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using Brisel::TaskExecutor;

TEST(TaskExecutor, RunsTasksInOrderOnItsOneWorker)
{
    TaskExecutor executor;
    EXPECT_EQ(executor.numWorkers(), 1u);
    EXPECT_EQ(executor.thisWorkerId(), -1);

    std::vector<int> order;
    std::vector<int> workerIds;
    std::thread::id workerThread;
    for (int i = 0; i < 5; ++i) {
        executor.silentAsync([&, i] {
            order.push_back(i);
            workerIds.push_back(executor.thisWorkerId());
            workerThread = std::this_thread::get_id();
        });
    }
    // The vectors and the thread id have no lock, so the test thread may read them only after this
    // wait.
    executor.waitForAll();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(workerIds, (std::vector<int>(5, 0)));
    EXPECT_NE(workerThread, std::this_thread::get_id());
}

TEST(TaskExecutor, AsyncDeliversResultsAndExceptionsThroughTheFuture)
{
    TaskExecutor executor;
    auto value = executor.async([] { return 42; });
    auto failure = executor.async([]() -> int { throw std::runtime_error("task failed"); });
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failure.get(), std::runtime_error);
}

TEST(TaskExecutor, AThrowingSilentTaskDoesNotStopTheWorker)
{
    TaskExecutor executor;
    executor.silentAsync([] { throw std::runtime_error("dropped"); });
    // The worker reaches this task only after the throwing one, so a delivered 7 shows it outlived
    // the exception.
    EXPECT_EQ(executor.async([] { return 7; }).get(), 7);
}

TEST(TaskExecutor, WorkerIdsBelongToTheirOwnExecutor)
{
    TaskExecutor first;
    TaskExecutor second;
    // Seen from a worker of the first executor, the second one has no worker on this thread.
    EXPECT_EQ(first.async([&] { return second.thisWorkerId(); }).get(), -1);
    EXPECT_EQ(first.async([&] { return first.thisWorkerId(); }).get(), 0);
}

TEST(TaskExecutor, DestructionRunsTheTasksStillQueued)
{
    std::atomic<int> done{0};
    {
        // The inner scope destroys the executor before done is read; no waitForAll is called, so
        // the destructor alone must drain the queue.
        TaskExecutor executor;
        for (int i = 0; i < 100; ++i)
            executor.silentAsync([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 100);
}
