#include <VelBindings/binding.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace VelBindings;

namespace {

constexpr const char *propertyDestroyedText = "The Property this node refers to no longer exists!";

int weightedSumCalls = 0;
float weightedSum(float a, float b, float c)
{
    ++weightedSumCalls;
    return a + 10.0f * b + 100.0f * c;
}

struct NotificationCount {
    template<typename T>
    void watch(Property<T> &property)
    {
        property.valueAboutToChange.connect([this](const T &, const T &) { ++count; });
        property.valueChanged.connect([this](const T &) { ++count; });
    }
    int count = 0;
};

} // namespace

TEST(Binding, MirrorFollowsItsSourceInsideTheSourcesEmission)
{
    Property<float> source(2.0f);
    Property<float> target(1.0f);
    NotificationCount targetNotifications;
    targetNotifications.watch(target);

    target.setUpdater(makeBinding(source));
    EXPECT_EQ(target.get(), 2.0f);
    EXPECT_EQ(targetNotifications.count, 2);

    // Connected after the binding: by the time this slot runs, the target has followed.
    std::vector<float> targetSeenBySourceSlot;
    source.valueChanged.connect([&](const float &) { targetSeenBySourceSlot.push_back(target.get()); });
    // The target announces its change while the source is still emitting, before set returns.
    bool sourceWasEmitting = false;
    target.valueChanged.connect([&](const float &) { sourceWasEmitting = source.valueChanged.impl()->isEmitting(); });

    source = 5.0f;
    EXPECT_EQ(target.get(), 5.0f);
    EXPECT_EQ(targetSeenBySourceSlot, std::vector<float>{ 5.0f });
    EXPECT_TRUE(sourceWasEmitting);

    try {
        target.set(3.0f);
        FAIL() << "a bound property accepted a value";
    } catch (const ReadOnlyProperty &error) {
        EXPECT_STREQ(error.what(),
                     "Cannot set value on a read-only property. This property likely holds the result of a binding "
                     "expression.");
    }
    EXPECT_EQ(target.get(), 5.0f);
}

TEST(Binding, ProductWithAConstant)
{
    Property<float> input(3.0f);
    Property<float> target(makeBinding(input * 2.0f));
    Property<float> reversed(makeBinding(0.5f * input));
    EXPECT_EQ(target.get(), 6.0f);
    EXPECT_EQ(reversed.get(), 1.5f);

    input = 4.0f;
    EXPECT_EQ(target.get(), 8.0f);
    EXPECT_EQ(reversed.get(), 2.0f);

    NotificationCount notifications;
    notifications.watch(input);
    notifications.watch(target);
    notifications.watch(reversed);
    input = 4.0f;
    EXPECT_EQ(notifications.count, 0);
}

TEST(Binding, EqualResultStopsTheChain)
{
    Property<int> input(3);
    Property<bool> positive(makeBinding(makeExpression([](int value) { return value > 0; }, input)));
    Property<bool> chained(makeBinding(positive));
    NotificationCount notifications;
    notifications.watch(positive);
    notifications.watch(chained);

    input = 4;
    EXPECT_EQ(notifications.count, 0);
    input = -1;
    EXPECT_FALSE(chained.get());
    EXPECT_EQ(notifications.count, 4);
}

TEST(Binding, FunctionOfSeveralPropertiesRecomputesOncePerChange)
{
    Property<float> a(1.0f), b(2.0f), c(3.0f);
    weightedSumCalls = 0;
    Property<float> target(makeBinding(makeExpression(&weightedSum, a, b, c)));
    EXPECT_EQ(target.get(), 321.0f);

    struct Step {
        Property<float> *input;
        float value;
        float expected;
    };
    const Step steps[] = { { &a, 4.0f, 324.0f }, { &b, 0.0f, 304.0f }, { &c, 1.0f, 104.0f }, { &c, 1.0f, 104.0f } };
    const int callsBefore = weightedSumCalls;
    for (const Step &step : steps)
        step.input->set(step.value);
    EXPECT_EQ(target.get(), 104.0f);
    EXPECT_EQ(weightedSumCalls - callsBefore, 3); // the last step changed nothing
}

TEST(Binding, OnlyTheDirtyPartOfTheTreeIsRecomputed)
{
    Property<float> a(1.0f), b(2.0f), c(3.0f);
    int leftCalls = 0;
    int rightCalls = 0;
    auto left = makeExpression([&](float x, float y) { ++leftCalls; return x + y; }, a, b);
    auto right = c * 2.0f;
    auto sum = Private::makeOperatorNode([&](float x, float y) { ++rightCalls; return x * y; }, std::move(left), std::move(right));
    Property<float> target(makeBinding(std::move(sum)));
    EXPECT_EQ(target.get(), 18.0f);
    EXPECT_EQ(leftCalls, 1);

    c = 1.0f;
    EXPECT_EQ(target.get(), 6.0f);
    EXPECT_EQ(leftCalls, 1);
    a = 2.0f;
    EXPECT_EQ(target.get(), 8.0f);
    EXPECT_EQ(leftCalls, 2);
    EXPECT_EQ(rightCalls, 3);
}

TEST(Binding, LostInputLeavesTheTargetAndFailsAtTheNextChange)
{
    Property<float> a(1.0f);
    auto b = std::make_unique<Property<float>>(2.0f);
    Property<float> c(3.0f);
    Property<float> target(makeBinding(makeExpression(&weightedSum, a, *b, c)));
    NotificationCount notifications;
    notifications.watch(target);

    b.reset();
    EXPECT_EQ(target.get(), 321.0f);
    EXPECT_EQ(notifications.count, 0);

    try {
        a.set(5.0f);
        FAIL() << "evaluating a lost input did not throw";
    } catch (const PropertyDestroyedError &error) {
        EXPECT_STREQ(error.what(), propertyDestroyedText);
    }
    EXPECT_EQ(a.get(), 5.0f);
    EXPECT_EQ(target.get(), 321.0f);
    // The input's signal is not stuck in its emission: the next change fails the same way.
    EXPECT_THROW(a.set(6.0f), PropertyDestroyedError);
    EXPECT_THROW(c.set(7.0f), PropertyDestroyedError);
}

TEST(Binding, MovedInputIsFollowedAndOverwrittenInputIsForgotten)
{
    Property<float> source(1.0f);
    Property<float> destination(2.0f);
    Property<float> readsSource(makeBinding(source));
    Property<float> readsDestination(makeBinding(destination));

    destination = std::move(source);
    destination = 7.0f;
    EXPECT_EQ(readsSource.get(), 7.0f);
    EXPECT_EQ(readsDestination.get(), 2.0f);

    Property<float> other(0.0f);
    Property<float> sum(makeBinding(makeExpression([](float x, float y) { return x + y; }, destination, other)));
    Property<float> replacement(3.0f);
    destination = std::move(replacement);
    EXPECT_THROW(other.set(1.0f), PropertyDestroyedError);
}

TEST(Binding, MovedTargetKeepsItsBinding)
{
    Property<float> input(1.0f);
    Property<float> target(makeBinding(input));
    Property<float> destination(0.0f);
    destination = std::move(target);
    input = 2.0f;
    EXPECT_EQ(destination.get(), 2.0f);
    EXPECT_TRUE(destination.isReadOnly());
    EXPECT_FALSE(target.isReadOnly());
}

TEST(Binding, DestroyingTheTargetUnregistersAndDetachesTheBinding)
{
    ImmediateBindingEvaluator evaluator = ImmediateBindingEvaluator::instance();
    const std::size_t before = evaluator.bindingCount();
    Property<float> input(1.0f);
    {
        Property<float> target(makeBinding(input * 3.0f));
        EXPECT_EQ(evaluator.bindingCount(), before + 1);
    }
    EXPECT_EQ(evaluator.bindingCount(), before);
    input = 2.0f; // nothing left to reach
    EXPECT_FALSE(input.valueChanged.impl()->isConnectionActive({ 0, 0 }));
}

TEST(Binding, ReplacedBindingNoLongerDrivesTheTarget)
{
    Property<float> first(1.0f), second(2.0f);
    Property<float> target(makeBinding(first));
    target.setUpdater(makeBinding(second));
    EXPECT_EQ(target.get(), 2.0f);
    first = 5.0f;
    EXPECT_EQ(target.get(), 2.0f);
    second = 6.0f;
    EXPECT_EQ(target.get(), 6.0f);
}

TEST(Binding, IdsAreHandedOutInOrderAndNeverReused)
{
    BindingEvaluator fresh;
    EXPECT_EQ(fresh.insert([] {}), 1);
    EXPECT_EQ(fresh.insert([] {}), 2);
    fresh.remove(2);
    EXPECT_EQ(fresh.insert([] {}), 3);

    Property<float> input(1.0f);
    auto first = makeBinding(input);
    auto second = makeBinding(input);
    const int secondId = second->id();
    EXPECT_EQ(secondId, first->id() + 1);
    second.reset();
    EXPECT_EQ(makeBinding(input)->id(), secondId + 1);
}

TEST(Binding, SharedEvaluatorIsOneInstance)
{
    EXPECT_TRUE(ImmediateBindingEvaluator::instance() == ImmediateBindingEvaluator::instance());
}

TEST(Binding, DeferredBindingWaitsForItsEvaluator)
{
    BindingEvaluator evaluator;
    Property<float> input(1.0f);
    Property<float> target(std::make_unique<Binding<float, BindingEvaluator>>(input * 2.0f, evaluator));
    EXPECT_EQ(target.get(), 2.0f);
    input = 3.0f;
    EXPECT_EQ(target.get(), 2.0f);
    evaluator.evaluateAll();
    EXPECT_EQ(target.get(), 6.0f);
}

TEST(Binding, ExpressionsMixPropertiesSubexpressionsAndConstants)
{
    Property<float> scale(2.0f);
    Property<float> offset(1.0f);
    Property<float> target(makeBinding([](float x, float y, float z) { return x * y + z; }, scale * 3.0f, offset, 10.0f));
    EXPECT_EQ(target.get(), 16.0f);
    scale = 1.0f;
    EXPECT_EQ(target.get(), 13.0f);
    offset = 0.0f;
    EXPECT_EQ(target.get(), 10.0f);
}
