/*
 * Checks that layer names map to single bits in order of registration and combine into a 32-bit
 * mask. Lookups of unknown names throw instead of yielding an empty mask.
 */
#include <Brisel/core/layer_manager.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Brisel::LayerManager;

TEST(LayerManager, NamesTakeTheIndexOfTheirRegistration)
{
    LayerManager layers;
    EXPECT_TRUE(layers.addLayer("Opaque"));
    EXPECT_TRUE(layers.addLayer("Alpha"));
    EXPECT_EQ(layers.layerMask({"Opaque"}), 0x1u);
    EXPECT_EQ(layers.layerMask({"Opaque", "Alpha"}), 0x3u);
    // Bits are combined with OR, so a repeated name does not add up to 0x4.
    EXPECT_EQ(layers.layerMask({"Alpha", "Alpha"}), 0x2u);
    EXPECT_EQ(layers.layerMask({}), 0u);

    // Registering again keeps the index; names are compared case-sensitively.
    EXPECT_TRUE(layers.addLayer("Opaque"));
    EXPECT_TRUE(layers.addLayer("opaque"));
    EXPECT_EQ(layers.layerMask({"Opaque"}), 0x1u);
    // The repeated "Opaque" used up no index, so this name gets index 2, and 1 << 2 = 0x4.
    EXPECT_EQ(layers.layerMask({"opaque"}), 0x4u);
}

TEST(LayerManager, AcceptsThirtyTwoNamesAndRefusesEveryFurtherCall)
{
    LayerManager layers;
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(layers.addLayer("layer" + std::to_string(i)));
    EXPECT_EQ(layers.layerMask({"layer31"}), 0x80000000u);
    EXPECT_FALSE(layers.addLayer("layer32"));
    // Once all 32 indices are taken even a registered name is refused, although registering one
    // again succeeds before that.
    EXPECT_FALSE(layers.addLayer("layer0"));
    EXPECT_THROW(layers.layerMask({"layer32"}), std::out_of_range);
}

TEST(LayerManager, AnUnknownNameThrowsOutOfRangeWithTheMapText)
{
    LayerManager layers;
    layers.addLayer("Opaque");
    try {
        layers.layerMask({"Opaque", "StereoImage"});
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}
