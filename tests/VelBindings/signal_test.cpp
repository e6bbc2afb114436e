#include <VelBindings/signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelBindings;

TEST(Signal, EmitCallsSlotsInConnectionOrder)
{
    Signal<int, const std::string &> signal;
    std::vector<std::string> calls;
    signal.connect([&](int value, const std::string &text) { calls.push_back("a" + std::to_string(value) + text); });
    signal.connect([&](int value, const std::string &text) { calls.push_back("b" + std::to_string(value) + text); });
    signal.emit(1, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{ "a1x", "b1x" }));
}

namespace {
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {
};
struct Receiver {
    void take(Base *base, int value)
    {
        received = base;
        sum += value;
    }
    Base *received = nullptr;
    int sum = 0;
};
} // namespace

TEST(Signal, MemberSlotsAndOwnedConnections)
{
    Signal<Derived *, int> signal;
    Receiver receiver;
    Derived derived;
    {
        OwnedConnection owned = signal.connect(&Receiver::take, &receiver);
        signal.emit(&derived, 2);
        EXPECT_EQ(receiver.received, &derived);
        EXPECT_EQ(receiver.sum, 2);
    }
    signal.emit(&derived, 5);
    EXPECT_EQ(receiver.sum, 2);
}

TEST(ConnectionEvaluator, DeferredConnectionRunsWhenEvaluated)
{
    auto evaluator = std::make_shared<ConnectionEvaluator>();
    Signal<int> signal;
    int received = 0;
    signal.connectDeferred(evaluator, [&](int value) { received = value; });
    signal.emit(7);
    EXPECT_EQ(received, 0);
    evaluator->evaluateQueuedInvocations();
    EXPECT_EQ(received, 7);
}
