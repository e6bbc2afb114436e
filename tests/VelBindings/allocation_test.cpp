// Emitting and setting must not allocate: they run many times per frame.
#include <VelBindings/binding.h>
#include <VelBindings/property_observer.h>
#include <VelBindings/signal.h>

#include <gtest/gtest.h>

#include <allocation_counter.h>

using namespace VelBindings;

namespace {

using OkrelTest::allocationsDuring;

} // namespace

TEST(Allocation, EmitDoesNotAllocate)
{
    for (int slots : { 1, 8, 64 }) {
        Signal<float> signal;
        float sum = 0.0f;
        for (int i = 0; i < slots; ++i)
            signal.connect([&sum](float value) { sum += value; });
        // Connecting stays outside the measured lambda, so the count covers the emission alone.
        EXPECT_EQ(allocationsDuring([&] { signal.emit(1.0f); }), 0) << slots << " slots";
        // Each slot adds 1.0, so 64 slots must give 64.0; without this check a signal that called
        // nobody would pass as allocation-free.
        EXPECT_EQ(sum, float(slots));
    }
}

TEST(Allocation, SetDoesNotAllocate)
{
    Property<float> unobserved(0.0f);
    EXPECT_EQ(allocationsDuring([&] {
                  // The first assignment equals the stored 0.0 and takes the no-change path, the
                  // second takes the changing one; neither may allocate.
                  unobserved = 0.0f;
                  unobserved = 1.0f;
              }),
              0);

    Property<float> observed(0.0f);
    float seen = 0.0f;
    observed.valueChanged.connect([&seen](const float &value) { seen = value; });
    EXPECT_EQ(allocationsDuring([&] { observed = 2.0f; }), 0);
    EXPECT_EQ(seen, 2.0f);
}

TEST(Allocation, ObservingAPropertyDoesNotAllocate)
{
    Property<float> property(0.0f);
    int changes = 0;
    EXPECT_EQ(allocationsDuring([&] {
                  // Construction, the callback and the observer's removal at the end of the scope
                  // all fall inside the measured lambda.
                  PropertyObserver<float> observer(property, &changes, [](void *count) { ++*static_cast<int *>(count); });
                  property = 1.0f;
              }),
              0);
    EXPECT_EQ(changes, 1);
}

TEST(Allocation, BindingUpdateDoesNotAllocate)
{
    Property<float> a(1.0f), b(2.0f), c(3.0f);
    Property<float> target(makeBinding(makeExpression([](float x, float y, float z) { return x * y + z; }, a, b, c)));
    // Recomputing gives 1 * 4 + 3 = 7, checked below to show that the binding did run.
    EXPECT_EQ(allocationsDuring([&] { b = 4.0f; }), 0);
    EXPECT_EQ(target.get(), 7.0f);
}
