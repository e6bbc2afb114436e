/*
 * Checks that a property bound to an expression over other properties takes the result at once and
 * follows its inputs from then on. With the shared immediate evaluator the target is updated
 * inside the input's own set, while a separately created BindingEvaluator waits for evaluateAll.
 * The tests also cover what happens when inputs or targets are moved, overwritten or destroyed,
 * including in the middle of a change. Call counters and notification counts show that unchanged
 * parts are not recomputed and that equal results go no further.
 */
#include <VelBindings/binding.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace VelBindings;

namespace {

// Compared as a whole string with the exception's what(), so a change of wording in the library
// has to be repeated here.
constexpr const char *propertyDestroyedText = "The Property this node refers to no longer exists!";

// Global because weightedSum is passed as a plain function pointer and can capture nothing. It
// keeps counting across tests, so a test that reads it resets it or compares against an earlier
// reading.
int weightedSumCalls = 0;
// Gives each input its own decimal digit: inputs 1, 2, 3 yield 321. A swapped, stale or missed
// input is therefore visible in the result.
float weightedSum(float a, float b, float c)
{
    ++weightedSumCalls;
    return a + 10.0f * b + 100.0f * c;
}

// Adds up both kinds of notification over the properties it watches, so one change of one property
// raises the count by two. The slots capture this, so the object must stay where it is for as long
// as a watched property can still change.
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

    // Installing the binding takes the source's value immediately. That changes the target from 1
    // to 2, which accounts for the two notifications expected below.
    target.setUpdater(makeBinding(source));
    EXPECT_EQ(target.get(), 2.0f);
    EXPECT_EQ(targetNotifications.count, 2);

    // Connected after the binding: by the time this slot runs, the target has followed.
    std::vector<float> targetSeenBySourceSlot;
    source.valueChanged.connect([&](const float &) { targetSeenBySourceSlot.push_back(target.get()); });
    // The target announces its change inside the source's, before set returns.
    bool sourceChanging = false;
    // The flag is true only between the source's two signals. The target's slot copies it, so it
    // reads true only if the target changed before the source's valueChanged slots cleared it.
    source.valueAboutToChange.connect([&](const float &, const float &) { sourceChanging = true; });
    source.valueChanged.connect([&](const float &) { sourceChanging = false; });
    bool targetChangedInsideTheSources = false;
    target.valueChanged.connect([&](const float &) { targetChangedInsideTheSources = sourceChanging; });

    source = 5.0f;
    EXPECT_EQ(target.get(), 5.0f);
    EXPECT_EQ(targetSeenBySourceSlot, std::vector<float>{ 5.0f });
    EXPECT_TRUE(targetChangedInsideTheSources);

    try {
        // A bound property is read-only: set must throw and leave the value that came from the
        // source.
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
    // The input already holds 4, so neither the input nor the two products may announce anything.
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

    // Going from 3 to 4 leaves the result at true, so positive does not change and chained is
    // never told.
    input = 4;
    EXPECT_EQ(notifications.count, 0);
    // Now the result flips to false. Two properties with two notifications each make the expected
    // 4.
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
    // Traced from a=1, b=2, c=3: a=4 gives 4+20+300=324, b=0 gives 4+0+300=304, c=1 gives
    // 4+0+100=104. The fourth step sets c to the value it already has.
    const Step steps[] = { { &a, 4.0f, 324.0f }, { &b, 0.0f, 304.0f }, { &c, 1.0f, 104.0f }, { &c, 1.0f, 104.0f } };
    // Read after the binding was made, so that the initial evaluation is not counted among the
    // steps.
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
    // Counts evaluations of the a + b branch, which must be cached while only c changes.
    auto left = makeExpression([&](float x, float y) { ++leftCalls; return x + y; }, a, b);
    auto right = c * 2.0f;
    // Joins both branches under one multiplication and takes them over by move. Despite its name,
    // rightCalls counts this root node, not the c * 2 branch. The initial value is (1 + 2) * (3 *
    // 2) = 18.
    auto sum = Private::makeOperatorNode([&](float x, float y) { ++rightCalls; return x * y; }, std::move(left), std::move(right));
    Property<float> target(makeBinding(std::move(sum)));
    EXPECT_EQ(target.get(), 18.0f);
    EXPECT_EQ(leftCalls, 1);

    // Only the right branch is dirty: the cached 3 times 1 * 2 gives 6, and leftCalls stays at 1.
    c = 1.0f;
    EXPECT_EQ(target.get(), 6.0f);
    EXPECT_EQ(leftCalls, 1);
    // Only the left branch is dirty: (2 + 2) * 2 = 8. The root has then run three times, once
    // initially and once per change.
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

    // Losing an input does not trigger an evaluation, so the target keeps 1 + 20 + 300 = 321 and
    // stays silent.
    b.reset();
    EXPECT_EQ(target.get(), 321.0f);
    EXPECT_EQ(notifications.count, 0);

    try {
        // The failure surfaces from the set of an input that still exists. That input has stored
        // its new value by then, while the target keeps its old one.
        a.set(5.0f);
        FAIL() << "evaluating a lost input did not throw";
    } catch (const PropertyDestroyedError &error) {
        EXPECT_STREQ(error.what(), propertyDestroyedText);
    }
    EXPECT_EQ(a.get(), 5.0f);
    EXPECT_EQ(target.get(), 321.0f);
    // The input's signal is not stuck in its emission: the next change fails the same way.
    EXPECT_THROW(a.set(6.0f), PropertyDestroyedError);
    // The third input belongs to the same expression, so changing it runs into the lost one as
    // well.
    EXPECT_THROW(c.set(7.0f), PropertyDestroyedError);
}

TEST(Binding, MovedInputIsFollowedAndOverwrittenInputIsForgotten)
{
    Property<float> source(1.0f);
    Property<float> destination(2.0f);
    Property<float> readsSource(makeBinding(source));
    Property<float> readsDestination(makeBinding(destination));

    // The binding that read source now reads destination. The one that read destination has lost
    // its input to the overwrite, so the 7 assigned next reaches only readsSource.
    destination = std::move(source);
    destination = 7.0f;
    EXPECT_EQ(readsSource.get(), 7.0f);
    EXPECT_EQ(readsDestination.get(), 2.0f);

    Property<float> other(0.0f);
    Property<float> sum(makeBinding(makeExpression([](float x, float y) { return x + y; }, destination, other)));
    Property<float> replacement(3.0f);
    // Overwriting an input counts as losing it. The move itself does not throw; the loss shows
    // when the other input asks for a new evaluation.
    destination = std::move(replacement);
    EXPECT_THROW(other.set(1.0f), PropertyDestroyedError);
}

TEST(Binding, MovedTargetKeepsItsBinding)
{
    Property<float> input(1.0f);
    Property<float> target(makeBinding(input));
    Property<float> destination(0.0f);
    // The binding travels with the property, so destination becomes read-only and follows input,
    // while target is left unbound and writable.
    destination = std::move(target);
    input = 2.0f;
    EXPECT_EQ(destination.get(), 2.0f);
    EXPECT_TRUE(destination.isReadOnly());
    EXPECT_FALSE(target.isReadOnly());
}

TEST(Binding, DestroyingTheTargetUnregistersAndDetachesTheBinding)
{
    ImmediateBindingEvaluator evaluator = ImmediateBindingEvaluator::instance();
    // The immediate evaluator is shared, so the checks compare against the count found here
    // instead of assuming an empty registry.
    const std::size_t before = evaluator.bindingCount();
    Property<float> input(1.0f);
    {
        Property<float> target(makeBinding(input * 3.0f));
        EXPECT_EQ(evaluator.bindingCount(), before + 1);
    }
    EXPECT_EQ(evaluator.bindingCount(), before);
    input = 2.0f; // nothing left to reach: under the address sanitizer, a reach would show
}

TEST(Binding, ReplacedBindingNoLongerDrivesTheTarget)
{
    Property<float> first(1.0f), second(2.0f);
    Property<float> target(makeBinding(first));
    // The first binding has to be dropped completely, otherwise the later change of first would
    // still write 5 into the target.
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
    // Ids start at 1. Removing id 2 does not free it, so the next insertion gets 3; a stale id can
    // therefore never remove somebody else's binding.
    EXPECT_EQ(fresh.insert([] {}), 1);
    EXPECT_EQ(fresh.insert([] {}), 2);
    fresh.remove(2);
    EXPECT_EQ(fresh.insert([] {}), 3);

    Property<float> input(1.0f);
    auto first = makeBinding(input);
    auto second = makeBinding(input);
    const int secondId = second->id();
    EXPECT_EQ(secondId, first->id() + 1);
    // Destroying the binding with the newest id is the case in which reuse would be easiest to
    // see.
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
    // The evaluator is part of the binding's type and is passed in explicitly. The initial value
    // is still computed on construction, as 1 * 2 = 2.
    Property<float> target(std::make_unique<Binding<float, BindingEvaluator>>(input * 2.0f, evaluator));
    EXPECT_EQ(target.get(), 2.0f);
    // The change is only noted. The target stays at 2 until evaluateAll brings it to 3 * 2 = 6.
    input = 3.0f;
    EXPECT_EQ(target.get(), 2.0f);
    evaluator.evaluateAll();
    EXPECT_EQ(target.get(), 6.0f);
}

TEST(Binding, ExpressionsMixPropertiesSubexpressionsAndConstants)
{
    Property<float> scale(2.0f);
    Property<float> offset(1.0f);
    // Initially 2 * 3 * 1 + 10 = 16. With scale at 1 it becomes 3 * 1 + 10 = 13, and with offset
    // at 0 only the constant 10 remains.
    Property<float> target(makeBinding([](float x, float y, float z) { return x * y + z; }, scale * 3.0f, offset, 10.0f));
    EXPECT_EQ(target.get(), 16.0f);
    scale = 1.0f;
    EXPECT_EQ(target.get(), 13.0f);
    offset = 0.0f;
    EXPECT_EQ(target.get(), 10.0f);
}

TEST(Binding, MoveConstructedInputIsFollowedAndItsDestructionIsNoticed)
{
    auto source = std::make_unique<Property<float>>(1.0f);
    Property<float> other(10.0f);
    Property<float> sum(makeBinding([](float x, float y) { return x + y; }, *source, other));
    // The binding must move over to the new property here. The emptied original is destroyed next,
    // and that must not be taken for the loss of the input.
    auto moved = std::make_unique<Property<float>>(std::move(*source));
    source.reset();
    *moved = 2.0f;
    EXPECT_EQ(sum.get(), 12.0f);

    // This time the real input goes. The sum stays at 2 + 10 = 12 until the next change of the
    // other input reports the loss.
    moved.reset();
    EXPECT_EQ(sum.get(), 12.0f);
    EXPECT_THROW(other.set(11.0f), PropertyDestroyedError);
}

TEST(Binding, ExpressionsNamedByTheirValueTypeBehaveAsTheWrittenOut)
{
    Property<float> a(1.0f), b(2.0f);
    int innerCalls = 0;
    // An expression held as Private::Node inside another one, and as a binding's whole expression.
    Private::Node<float> inner = makeExpression([&](float x) { ++innerCalls; return x * 10.0f; }, a);
    // The inner expression is moved in and evaluated once: 1 * 10 + 2 = 12.
    Property<float> target(makeBinding([](float x, float y) { return x + y; }, std::move(inner), b));
    Property<float> erased(std::make_unique<Binding<float>>(Private::Node<float>(b * 3.0f)));
    EXPECT_EQ(target.get(), 12.0f);
    EXPECT_EQ(erased.get(), 6.0f);

    // Both bindings read b: 10 + 4 = 14 and 4 * 3 = 12. The inner result is taken from its cache,
    // also through the type-erased node.
    b = 4.0f;
    EXPECT_EQ(target.get(), 14.0f);
    EXPECT_EQ(erased.get(), 12.0f);
    EXPECT_EQ(innerCalls, 1) << "the inner expression did not change";
    a = 2.0f;
    EXPECT_EQ(target.get(), 24.0f);
    EXPECT_EQ(innerCalls, 2);
}

TEST(Binding, RegistryKeepsItsOrderWhileBindingsComeAndGo)
{
    BindingEvaluator evaluator;
    std::vector<int> evaluated;
    // Captured by reference and filled in only after the binding that uses it has been inserted,
    // because the id to remove does not exist before that.
    int removedDuringEvaluation = 0;
    // Evaluated first: removes a later binding and adds one, which this evaluation still reaches.
    evaluator.insert([&] {
        evaluated.push_back(-1);
        evaluator.remove(removedDuringEvaluation);
        evaluator.insert([&evaluated] { evaluated.push_back(100); });
    });
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i)
        ids.push_back(evaluator.insert([&evaluated, i] { evaluated.push_back(i); }));
    // Bindings 0, 2, 3, 5 and 6 go before the evaluation and 7 goes during it, which leaves 1 and
    // 4. With the first binding and the one it adds, four remain registered.
    removedDuringEvaluation = ids[7];
    for (int i : { 0, 2, 3, 5, 6 })
        evaluator.remove(ids[i]);

    evaluator.evaluateAll();
    EXPECT_EQ(evaluated, (std::vector<int>{ -1, 1, 4, 100 }));
    EXPECT_EQ(evaluator.bindingCount(), 4u);
    evaluator.remove(ids[7]); // gone already: nothing happens
    EXPECT_EQ(evaluator.bindingCount(), 4u);
}

// Bindings learn of an input's change before its slots run, in the order the bindings were made.
TEST(BindingsOfOneInput, AreUpdatedInTheOrderTheyWereMadeBeforeTheInputsSlots)
{
    Property<int> input(1);
    std::vector<std::string> order;
    // Connected before any binding exists, yet it must be heard last.
    input.valueChanged.connect([&](int) { order.push_back("slot"); });
    std::vector<std::unique_ptr<Property<int>>> targets;
    for (int i = 0; i < 3; ++i) {
        targets.push_back(std::make_unique<Property<int>>(makeBinding([i](int x) { return x + i; }, input)));
        targets.back()->valueChanged.connect([&order, i](int) { order.push_back("binding " + std::to_string(i)); });
    }

    input = 5;
    EXPECT_EQ(order, (std::vector<std::string>{ "binding 0", "binding 1", "binding 2", "slot" }));
    EXPECT_EQ(targets[2]->get(), 7);
}

TEST(BindingsOfOneInput, MadeDuringAChangeWaitForTheNextAndDestroyedOnesAreSkipped)
{
    Property<int> input(1);
    auto first = std::make_unique<Property<int>>(makeBinding([](int x) { return x; }, input));
    auto second = std::make_unique<Property<int>>(makeBinding([](int x) { return x * 2; }, input));
    auto third = std::make_unique<Property<int>>(makeBinding([](int x) { return x * 3; }, input));
    std::unique_ptr<Property<int>> late;
    int lateCalls = 0;
    // This slot runs inside the input's pass over its bindings, between the update of first and
    // that of the next one.
    first->valueChanged.connect([&](int) {
        // The next binding goes before it is reached; the new one is made behind the last.
        second.reset();
        // Made while input already holds 2, so its own initial evaluation yields 2 * 4 = 8. That
        // is the single call counted; being reached by the pass as well would make it two.
        late = std::make_unique<Property<int>>(makeBinding([&lateCalls](int x) { ++lateCalls; return x * 4; }, input));
    });

    input = 2;
    EXPECT_EQ(first->get(), 2);
    EXPECT_EQ(third->get(), 6) << "the binding behind the destroyed one is still reached";
    EXPECT_EQ(late->get(), 8) << "a new binding takes the current value";
    EXPECT_EQ(lateCalls, 1) << "and is not told of the change that was under way";

    // Now destroying the last binding of the pass while it is reached from the one before.
    first->valueChanged.disconnectAll();
    first->valueChanged.connect([&](int) { late.reset(); });
    // The order is now first, third, late. Late is destroyed before its turn, so its call count
    // stays at 1.
    input = 3;
    EXPECT_EQ(third->get(), 9);
    EXPECT_EQ(late, nullptr);
    EXPECT_EQ(lateCalls, 1);
}

TEST(BindingsOfOneInput, MayDestroyTheInputWhileItIsBeingChanged)
{
    auto input = std::make_unique<Property<int>>(1);
    Property<int> first(makeBinding([](int x) { return x; }, *input));
    Property<int> second(makeBinding([](int x) { return x * 2; }, *input));
    int inputSlotCalls = 0;
    input->valueChanged.connect([&](int) { ++inputSlotCalls; });
    // Destroys the input from inside its own set. The pass must stop there without touching the
    // input again: second keeps 1 * 2 = 2 and the input's slots never run.
    first.valueChanged.connect([&](int) { input.reset(); });

    input->set(2);
    EXPECT_EQ(first.get(), 2);
    EXPECT_EQ(second.get(), 2) << "the pass ended with its input";
    EXPECT_EQ(inputSlotCalls, 0);
}

TEST(BindingsOfOneInput, ChangingTheInputAgainFromInsideTheChangeThrowsAndLeavesItUsable)
{
    Property<int> input(1);
    Property<int> target(makeBinding([](int x) { return x; }, input));
    bool changeAgain = true;
    // Runs inside the set of input and sets it again, which would start a second pass within the
    // first. That throws, and the exception leaves through the outer set.
    target.valueChanged.connect([&](int) {
        if (changeAgain)
            input = 100;
    });

    EXPECT_THROW(input = 2, std::runtime_error);
    changeAgain = false;
    // The failed change must not leave the input marked as being changed, or this ordinary
    // assignment would throw too.
    input = 3;
    EXPECT_EQ(target.get(), 3);
}
