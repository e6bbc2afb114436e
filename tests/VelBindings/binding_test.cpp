#include <VelBindings/binding.h>

#include <gtest/gtest.h>

using namespace VelBindings;

TEST(Binding, ProductFollowsInput)
{
    Property<float> input(3.0f);
    Property<float> target(makeBinding(input * 2.0f));
    EXPECT_EQ(target.get(), 6.0f);
    input = 4.0f;
    EXPECT_EQ(target.get(), 8.0f);
    EXPECT_THROW(target.set(1.0f), ReadOnlyProperty);
}

namespace {
float weightedSum(float a, float b, float c)
{
    return a + 2.0f * b + 3.0f * c;
}
} // namespace

TEST(Binding, FunctionOfSeveralProperties)
{
    Property<float> a(1.0f), b(2.0f), c(3.0f);
    Property<float> target(makeBinding(makeExpression(&weightedSum, a, b, c)));
    EXPECT_EQ(target.get(), 14.0f);
    b = 0.0f;
    EXPECT_EQ(target.get(), 10.0f);

    Property<bool> flag(false);
    Property<bool> negated;
    negated.setUpdater(makeBinding(makeExpression([](bool value) { return !value; }, flag)));
    EXPECT_TRUE(negated.get());
    flag = true;
    EXPECT_FALSE(negated.get());
}
