/*
 * Hands out slots in shared uniform-buffer pools and takes them back, a slot being one bit of its
 * pool's usedSlots. Pools are searched from the front, so early ones refill first and the empty
 * ones tend to gather at the end, where compaction can drop them. A pool keeps its index for as
 * long as it exists, because pools are only appended and removed at the end.
 */
#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_pools.h>

#include <Brisel/gui/render/algorithm/building_blocks/model_matrix_ubo.h>

#include <VelGpuUtils/resource_deleter.h>

namespace Brisel::Forward::BuildingBlocks {

namespace {

// The lowest clear bit below count, or count when all are set.
uint64_t lowestFreeSlot(const ModelMatrixUBO &pool, uint64_t count)
{
    for (uint64_t slot = 0; slot < count; ++slot) {
        if (!pool.usedSlots.test(slot))
            return slot;
    }
    return count;
}

} // namespace

ModelMatrixSlot takeModelMatrixSlot(std::vector<ModelMatrixUBO> &pools, uint64_t minUniformBufferOffsetAlignment)
{
    for (uint64_t index = 0; index < pools.size(); ++index) {
        ModelMatrixUBO &pool = pools[index];
        // The stride limits the usable bits: 64 bytes gives 16000 / 64 = 250 slots, 256 bytes
        // gives 62, leaving the bits from 62 up unused.
        const uint64_t count = pool.slotCount();
        const uint64_t slot = lowestFreeSlot(pool, count);
        if (slot < count) {
            pool.usedSlots.set(slot);
            return { index, slot };
        }
    }
    ModelMatrixUBO pool;
    pool.stride = ModelMatrixUBO::strideFor(minUniformBufferOffsetAlignment);
    pool.usedSlots.set(0);
    pools.push_back(std::move(pool));
    return { pools.size() - 1, 0 };
}

void freeModelMatrixSlot(std::vector<ModelMatrixUBO> &pools, ModelMatrixSlot slot)
{
    if (slot.pool < pools.size() && slot.slot < ModelMatrixUBO::MaxSlots)
        pools[slot.pool].usedSlots.reset(slot.slot);
}

void compactModelMatrixPools(std::vector<ModelMatrixUBO> &pools, VelGpuUtils::ResourceDeleter *deleter)
{
    while (pools.size() > 1 && pools.back().usedSlots.none()) {
        if (deleter && pools.back().buffer.isValid())
            deleter->currentBin().buffers.push_back(std::move(pools.back().buffer));
        pools.pop_back();
    }
}

} // namespace Brisel::Forward::BuildingBlocks
