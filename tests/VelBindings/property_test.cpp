#include <VelBindings/property.h>

#include <gtest/gtest.h>

using namespace VelBindings;

TEST(Property, SetEmitsOnlyOnChange)
{
    Property<float> property(1.0f);
    int changes = 0;
    property.valueChanged.connect([&](float) { ++changes; });
    property.set(1.0f);
    property = 2.0f;
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(property.get(), 2.0f);
}
