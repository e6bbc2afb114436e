// The pools of model-matrix slots the forward algorithm shares between its renderables: their stride
// for a device's uniform-buffer offset alignment, which slot an added renderable takes, and which
// pools a compaction may drop without moving a used slot.
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_pools.h>
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>

#include <gmock/gmock.h>

#include <vector>

namespace {

using Brisel::ModelMatrixUBO;
using Brisel::Forward::BuildingBlocks::compactModelMatrixPools;
using Brisel::Forward::BuildingBlocks::freeModelMatrixSlot;
using Brisel::Forward::BuildingBlocks::ModelMatrixSlot;
using Brisel::Forward::BuildingBlocks::takeModelMatrixSlot;

std::vector<ModelMatrixSlot> takeSlots(std::vector<ModelMatrixUBO> &pools, uint64_t alignment, int count)
{
    std::vector<ModelMatrixSlot> slots;
    for (int i = 0; i < count; ++i)
        slots.push_back(takeModelMatrixSlot(pools, alignment));
    return slots;
}

TEST(ModelMatrixPools, StrideAndSlotCountFollowTheDevicesAlignment)
{
    struct Case {
        uint64_t alignment;
        uint64_t stride;
        uint64_t slots;
    };
    // 64 and below is what lavapipe and most desktop drivers report; 256 is common on discrete GPUs.
    for (const Case &c : { Case{ 1, 64, 250 }, Case{ 16, 64, 250 }, Case{ 48, 96, 166 }, Case{ 64, 64, 250 },
                           Case{ 256, 256, 62 }, Case{ 4096, 4096, 3 } }) {
        SCOPED_TRACE(c.alignment);
        std::vector<ModelMatrixUBO> pools;
        const std::vector<ModelMatrixSlot> slots = takeSlots(pools, c.alignment, static_cast<int>(c.slots) + 1);
        ASSERT_EQ(pools.size(), 2u);
        EXPECT_EQ(pools[0].stride, c.stride);
        EXPECT_EQ(pools[0].slotCount(), c.slots);
        EXPECT_EQ(pools[0].usedSlots.count(), c.slots);
        EXPECT_EQ(pools[0].data.size(), ModelMatrixUBO::Size);
        EXPECT_FALSE(pools[0].buffer.isValid());
        // Slots fill in order; the first add beyond the full pool opens a new one at slot 0.
        EXPECT_EQ(slots[c.slots - 1], (ModelMatrixSlot{ 0, c.slots - 1 }));
        EXPECT_EQ(slots[c.slots], (ModelMatrixSlot{ 1, 0 }));
        EXPECT_EQ(pools[1].usedSlots.count(), 1u);
    }
}

TEST(ModelMatrixPools, AnAddTakesTheLowestFreeSlotOfTheFirstPoolWithOne)
{
    std::vector<ModelMatrixUBO> pools;
    takeSlots(pools, 256, 62 + 6);
    freeModelMatrixSlot(pools, { 1, 2 });
    freeModelMatrixSlot(pools, { 0, 7 });
    freeModelMatrixSlot(pools, { 0, 3 });
    // A slot of a pool that does not exist is ignored.
    freeModelMatrixSlot(pools, { 5, 0 });

    EXPECT_EQ(takeSlots(pools, 256, 4),
              (std::vector<ModelMatrixSlot>{ { 0, 3 }, { 0, 7 }, { 1, 2 }, { 1, 6 } }));
    EXPECT_EQ(pools.size(), 2u);
}

TEST(ModelMatrixPools, CompactionDropsOnlyTrailingEmptyPoolsAndKeepsOne)
{
    std::vector<ModelMatrixUBO> pools;
    takeSlots(pools, 256, 62 * 2 + 1);
    ASSERT_EQ(pools.size(), 3u);

    // Emptying a middle pool keeps it: the pool after it still holds a used slot.
    for (uint64_t slot = 0; slot < 62; ++slot)
        freeModelMatrixSlot(pools, { 1, slot });
    pools[2].data[0] = 42;
    compactModelMatrixPools(pools, nullptr);
    ASSERT_EQ(pools.size(), 3u);
    EXPECT_EQ(pools[2].data[0], 42);
    EXPECT_TRUE(pools[2].usedSlots.test(0));

    // Once the last pool is empty too, both go in one pass.
    freeModelMatrixSlot(pools, { 2, 0 });
    compactModelMatrixPools(pools, nullptr);
    EXPECT_EQ(pools.size(), 1u);

    // An empty first pool stays, and the next add takes its slot 0.
    for (uint64_t slot = 0; slot < 62; ++slot)
        freeModelMatrixSlot(pools, { 0, slot });
    compactModelMatrixPools(pools, nullptr);
    ASSERT_EQ(pools.size(), 1u);
    EXPECT_EQ(takeModelMatrixSlot(pools, 256), (ModelMatrixSlot{ 0, 0 }));
}

} // namespace
