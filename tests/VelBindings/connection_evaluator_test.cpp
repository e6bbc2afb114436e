/*
 * Checks slots whose calls are queued when a signal is emitted and run later, when
 * evaluateQueuedInvocations is called. Each evaluation works on the batch queued before it began;
 * what is queued meanwhile waits for the next run. Disconnecting a slot or destroying its signal
 * withdraws calls that are still pending. Further tests cover nested evaluation, exceptions and
 * queueing from a second thread.
 */
#include <VelBindings/connection_evaluator.h>
#include <VelBindings/signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace VelBindings;

namespace {

// Overrides the protected hook that runs for each queued invocation, so that a test can count how
// often the evaluator was told of new work.
class CountingEvaluator : public ConnectionEvaluator
{
public:
    int queuedNotifications = 0;

protected:
    void invocationQueued() override { ++queuedNotifications; }
};

} // namespace

TEST(ConnectionEvaluator, DeferredSlotRunsWithCopiedArgumentsWhenEvaluated)
{
    auto evaluator = std::make_shared<CountingEvaluator>();
    Signal<const std::string &, int> signal;
    std::vector<std::string> received;
    signal.connectDeferred(evaluator, [&](const std::string &text, int value) {
        received.push_back(text + std::to_string(value));
    });
    {
        // Gone before the evaluation. The signal passes it by reference, so the queue has to hold
        // a copy of the text or the slot would read freed memory.
        const std::string temporary = "a text long enough to live on the heap";
        signal.emit(temporary, 1);
    }
    signal.emit("second", 2);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(evaluator->queuedNotifications, 2);

    evaluator->evaluateQueuedInvocations();
    EXPECT_EQ(received, (std::vector<std::string>{ "a text long enough to live on the heap1", "second2" }));
    // The queue was emptied by the first run, so nothing is delivered twice.
    evaluator->evaluateQueuedInvocations();
    EXPECT_EQ(received.size(), 2u);
}

TEST(ConnectionEvaluator, NestedEvaluationDoesNothing)
{
    ConnectionEvaluator evaluator;
    evaluator.evaluateQueuedInvocations();
    std::vector<int> order;
    evaluator.enqueue({}, [&] {
        order.push_back(1);
        // Returns at once because an evaluation is under way. If it ran the queue, 3 would land
        // between 1 and 2.
        evaluator.evaluateQueuedInvocations();
        order.push_back(2);
    });
    evaluator.enqueue({}, [&] { order.push_back(3); });
    evaluator.evaluateQueuedInvocations();
    EXPECT_EQ(order, (std::vector<int>{ 1, 2, 3 }));
}

TEST(ConnectionEvaluator, InvocationsQueuedByInvocationsAreKeptForTheNextRun)
{
    ConnectionEvaluator evaluator;
    std::vector<int> order;
    evaluator.enqueue({}, [&] {
        order.push_back(1);
        // Queued while its own batch is running, so it is left for the second evaluation even
        // though the queue is not yet finished.
        evaluator.enqueue({}, [&] { order.push_back(3); });
    });
    evaluator.enqueue({}, [&] { order.push_back(2); });
    evaluator.evaluateQueuedInvocations();
    EXPECT_EQ(order, (std::vector<int>{ 1, 2 }));
    EXPECT_TRUE(evaluator.hasQueuedInvocations());
    evaluator.evaluateQueuedInvocations();
    EXPECT_EQ(order, (std::vector<int>{ 1, 2, 3 }));
}

TEST(ConnectionEvaluator, ThrowingInvocationDropsTheRestOfItsBatch)
{
    ConnectionEvaluator evaluator;
    std::vector<int> order;
    evaluator.enqueue({}, [&] {
        // Queued before the throw but outside the running batch, so it survives. The invocation
        // that would push 2 belongs to the failed batch and is dropped.
        evaluator.enqueue({}, [&] { order.push_back(3); });
        throw std::runtime_error("invocation failed");
    });
    evaluator.enqueue({}, [&] { order.push_back(2); });
    EXPECT_THROW(evaluator.evaluateQueuedInvocations(), std::runtime_error);
    EXPECT_TRUE(order.empty());
    // Not stuck in the evaluating state; what was queued meanwhile still runs.
    evaluator.evaluateQueuedInvocations();
    EXPECT_EQ(order, std::vector<int>{ 3 });
}

TEST(ConnectionEvaluator, EmptyInvocationThrowsBadFunctionCall)
{
    ConnectionEvaluator evaluator;
    // An empty function is accepted when queued and fails only when it is called.
    evaluator.enqueue({}, {});
    EXPECT_THROW(evaluator.evaluateQueuedInvocations(), std::bad_function_call);
}

TEST(ConnectionEvaluator, DisconnectDropsQueuedInvocationsOfThatConnectionOnly)
{
    auto evaluator = std::make_shared<ConnectionEvaluator>();
    Signal<int> signal;
    std::vector<std::string> received;
    ConnectionHandle dropped = signal.connectDeferred(evaluator, [&](int value) { received.push_back("dropped" + std::to_string(value)); });
    signal.connectDeferred(evaluator, [&](int value) { received.push_back("kept" + std::to_string(value)); });
    signal.emit(1);
    signal.emit(2);
    // Four invocations are pending at this point, two per connection; only the two of this
    // connection may disappear.
    dropped.disconnect();
    evaluator->evaluateQueuedInvocations();
    EXPECT_EQ(received, (std::vector<std::string>{ "kept1", "kept2" }));
}

TEST(ConnectionEvaluator, ConnectionDisconnectedDuringEvaluationIsNotCalledAgain)
{
    auto evaluator = std::make_shared<ConnectionEvaluator>();
    Signal<int> signal;
    std::vector<std::string> received;
    // Declared ahead of the first slot, which captures it by reference, and assigned once the
    // second connection exists.
    ConnectionHandle second;
    signal.connectDeferred(evaluator, [&](int) {
        received.push_back("first");
        // The second slot's call is already in the batch being evaluated, so the connection must
        // be checked again right before each call.
        second.disconnect();
    });
    second = signal.connectDeferred(evaluator, [&](int) { received.push_back("second"); });
    signal.emit(1);
    evaluator->evaluateQueuedInvocations();
    EXPECT_EQ(received, std::vector<std::string>{ "first" });
}

TEST(ConnectionEvaluator, DestroyingTheSignalDropsItsQueuedInvocations)
{
    auto evaluator = std::make_shared<ConnectionEvaluator>();
    int calls = 0;
    {
        Signal<int> signal;
        signal.connectDeferred(evaluator, [&](int) { ++calls; });
        signal.emit(1);
    }
    // The evaluator outlives the signal, whose pending call must have been withdrawn with it.
    evaluator->evaluateQueuedInvocations();
    EXPECT_EQ(calls, 0);
}

TEST(ConnectionEvaluator, InvocationsQueuedFromAnotherThreadRunExactlyOnce)
{
    ConnectionEvaluator evaluator;
    constexpr int count = 2000;
    int runs = 0; // only touched by the evaluating thread
    std::atomic<bool> done = false;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i)
            evaluator.enqueue({}, [&runs] { ++runs; });
        // Set after the last enqueue, so the loop below does not end while the producer still has
        // work to add.
        done = true;
    });
    while (!done)
        evaluator.evaluateQueuedInvocations();
    producer.join();
    // Collects what was queued between the last evaluation in the loop and the end of the
    // producer. Without it the count could fall short of 2000.
    evaluator.evaluateQueuedInvocations();
    EXPECT_EQ(runs, count);
}
