/*
 * Checks how bind group layouts, pools and groups behave on the Vulkan layer, comparing wrapper
 * results, the layer's records and captured log lines. A group takes its descriptor set either
 * from a pool the caller passes or from the device's internal list, which gains a pool when the
 * newest one is full. The pool tests depend on ownership: a caller's pool is a bare handle deleted
 * by hand, and groups may outlive it.
 */
#include "gpu_resource_fixture.h"

#include <VelGpu/bind_group.h>
#include <VelGpu/bind_group_layout.h>
#include <VelGpu/buffer.h>
#include <VelGpu/device.h>
#include <VelGpu/sampler.h>
#include <VelGpu/texture.h>
#include <VelGpu/vulkan/vulkan_bind_group.h>
#include <VelGpu/vulkan/vulkan_device.h>
#include <VelGpu/vulkan/vulkan_resource_manager.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace VelGpu;
using VelGpuTest::GpuResourceTest;
using VelGpuTest::LogCapture;

constexpr uint32_t AllGraphics = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

class BindGroupTest : public GpuResourceTest
{
protected:
    BindGroupLayout uniformLayout()
    {
        BindGroupLayoutOptions options;
        options.label = "uniform";
        options.bindings = { { 0, 1, ResourceBindingType::UniformBuffer, AllGraphics } };
        return m_device.createBindGroupLayout(options);
    }

    // Room for two sets and two uniform descriptors, so two groups of uniformLayout exhaust both
    // limits together. The flags are passed through and decide whether single sets can be freed.
    // The result is a bare handle, which the caller has to delete.
    Handle<BindGroupPool_t> smallPool(uint32_t flags)
    {
        BindGroupPoolOptions options;
        options.label = "small";
        options.uniformBufferCount = 2;
        options.maxBindGroups = 2;
        options.flags = flags;
        return resourceManager()->createBindGroupPool(m_device.handle(), options);
    }
};

TEST_F(BindGroupTest, LayoutsKeepTheirBindingsInNumberOrder)
{
    BindGroupLayoutOptions options;
    // Given as 3, 0, 1 and expected back as 0, 1, 3. The count of 2 belongs to binding 1, so
    // finding it at index 1 shows that whole entries were reordered and not just their numbers.
    options.bindings = { { 3, 1, ResourceBindingType::UniformBuffer, AllGraphics },
                         { 0, 1, ResourceBindingType::SampledImage, AllGraphics },
                         { 1, 2, ResourceBindingType::Sampler, AllGraphics } };
    BindGroupLayout layout = m_device.createBindGroupLayout(options);
    ASSERT_TRUE(layout.isValid());
    const VulkanBindGroupLayout *record = resourceManager()->getBindGroupLayout(layout);
    ASSERT_EQ(record->bindings.size(), 3u);
    EXPECT_EQ(record->bindings[0].binding, 0u);
    EXPECT_EQ(record->bindings[1].binding, 1u);
    EXPECT_EQ(record->bindings[2].binding, 3u);
    EXPECT_EQ(record->bindings[1].count, 2u);
}

TEST_F(BindGroupTest, ALayoutWithAMissingImmutableSamplerIsRefused)
{
    LogCapture log;
    BindGroupLayoutOptions options;
    // The sampler handle is made up, with no createSampler call behind it, so it resolves to
    // nothing and the layout is refused with a logged error.
    options.bindings = { { 0, 1, ResourceBindingType::Sampler, AllGraphics, 0, { Handle<Sampler_t>{ 3, 9 } } } };
    EXPECT_FALSE(m_device.createBindGroupLayout(options).isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "Error when creating bind group layout: INITIALIZATION FAILED"), 1);
}

TEST_F(BindGroupTest, IsWrittenWithBuffersViewsAndSamplers)
{
    const uint32_t alignment = static_cast<uint32_t>(m_adapter->properties().limits.minUniformBufferOffsetAlignment);
    // A uniform buffer offset has to be a multiple of the device's minimum alignment, which is a
    // power of two. An alignment of 64 gives 512, a multiple of it; one of 1024 gives 1024 itself.
    // The buffer is offset + 256 bytes long, so the 256 bytes bound at offset finish exactly at
    // its end.
    const uint32_t offset = std::max(512u, alignment);
    Buffer uniforms = m_device.createBuffer(
            { "uniforms", offset + 256, BufferUsageFlagBits::UniformBufferBit, MemoryUsage::CpuToGpu }, nullptr);
    Buffer storage = m_device.createBuffer({ "storage", 1024, BufferUsageFlagBits::StorageBufferBit, MemoryUsage::GpuOnly }, nullptr);

    TextureOptions textureOptions;
    textureOptions.extent = { 4, 4, 1 };
    textureOptions.usage = TextureUsageFlagBits::SampledBit | TextureUsageFlagBits::StorageBit;
    Texture texture = m_device.createTexture(textureOptions);
    TextureView view = texture.createView();
    Sampler sampler = m_device.createSampler({});

    BindGroupLayoutOptions layoutOptions;
    layoutOptions.bindings = {
        { 0, 1, ResourceBindingType::UniformBuffer, AllGraphics },
        { 1, 1, ResourceBindingType::UniformBuffer, AllGraphics },
        { 2, 1, ResourceBindingType::StorageBuffer, AllGraphics },
        { 3, 1, ResourceBindingType::SampledImage, AllGraphics },
        { 4, 1, ResourceBindingType::Sampler, AllGraphics },
        { 5, 2, ResourceBindingType::CombinedImageSampler, AllGraphics },
        { 6, 1, ResourceBindingType::DynamicUniformBuffer, AllGraphics },
        { 7, 1, ResourceBindingType::StorageImage, AllGraphics },
    };
    BindGroupLayout layout = m_device.createBindGroupLayout(layoutOptions);
    ASSERT_TRUE(layout.isValid());

    LogCapture log;
    // Binding 5 has a count of 2 and gets one entry per array element, told apart by the trailing
    // 0 and 1. Binding 0 leaves offset and size at their defaults, while binding 1 spells out
    // both.
    BindGroup bindGroup = m_device.createBindGroup(
            { "everything",
              layout,
              { { 0, UniformBufferBinding{ uniforms } },
                { 1, UniformBufferBinding{ uniforms, offset, 256 } },
                { 2, StorageBufferBinding{ storage, 0, WholeSize } },
                { 3, TextureViewBinding{ view } },
                { 4, SamplerBinding{ sampler } },
                { 5, TextureViewSamplerBinding{ view, sampler }, 0 },
                { 5, TextureViewSamplerBinding{ view, sampler }, 1 },
                { 6, DynamicUniformBufferBinding{ uniforms, 0, 256 } },
                { 7, ImageBinding{ view, TextureLayout::General } } } });
    ASSERT_TRUE(bindGroup.isValid());
    bindGroup.update({ 1, UniformBufferBinding{ uniforms, 0, 128 } });
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BindGroupTest, EntriesThatCannotBeWrittenLeaveTheBindingAlone)
{
    BindGroupLayout layout = uniformLayout();
    BindGroup bindGroup = m_device.createBindGroup({ "untouched", layout });
    LogCapture log;
    bindGroup.update({ 0, DynamicStorageBufferBinding{} });
    EXPECT_TRUE(log.lines().empty()) << "kinds the layer does not write are skipped silently";

    // The layer does write this kind, but the handle matches no buffer, so here the skipped entry
    // is reported as an error.
    bindGroup.update({ 0, UniformBufferBinding{ Handle<Buffer_t>{ 7, 3 } } });
    EXPECT_TRUE(log.containsPrefix(spdlog::level::err, "BindGroup entry for binding 0 refers to a resource that does not exist"));
}

// Lavapipe never reports a full descriptor pool, so the layer counts the sets itself.
TEST_F(BindGroupTest, ACallersPoolRunsOutAtItsSize)
{
    BindGroupLayout layout = uniformLayout();
    const Handle<BindGroupPool_t> pool = smallPool(VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
    ASSERT_TRUE(pool.isValid());
    BindGroup first = m_device.createBindGroup({ "1", layout, {}, 0, pool });
    BindGroup second = m_device.createBindGroup({ "2", layout, {}, 0, pool });
    ASSERT_TRUE(second.isValid());

    LogCapture log;
    // The third group exceeds maxBindGroups of 2. The refusal is logged twice, once for the full
    // pool and once as a failed allocation.
    BindGroup third = m_device.createBindGroup({ "3", layout, {}, 0, pool });
    EXPECT_FALSE(third.isValid());
    EXPECT_EQ(log.count(spdlog::level::err, "BindGroupPool out of memory"), 1);
    EXPECT_EQ(log.count(spdlog::level::err, "Error when allocating descriptor set: UNKNOWN RESULT"), 1);

    first = BindGroup(); // freed on its own: room for one more
    // The temporary group dies at the end of the statement, leaving the pool with second as its
    // one live group.
    EXPECT_TRUE(m_device.createBindGroup({ "4", layout, {}, 0, pool }).isValid());

    resourceManager()->deleteBindGroupPool(pool);
}

TEST_F(BindGroupTest, TheDefaultPoolsGrowByOnePoolWhenFull)
{
    BindGroupLayout layout = uniformLayout();
    // Taken from the layer's defaults so that the loop fills the first internal pool exactly,
    // whatever its size.
    const uint32_t capacity = defaultBindGroupPoolOptions().maxBindGroups;
    std::vector<BindGroup> bindGroups;
    bindGroups.reserve(capacity + 1);
    for (uint32_t i = 0; i < capacity; ++i)
        bindGroups.push_back(m_device.createBindGroup({ {}, layout }));
    ASSERT_TRUE(bindGroups.back().isValid());
    ASSERT_EQ(deviceRecord()->bindGroupPools.size(), 1u);

    LogCapture log;
    bindGroups.push_back(m_device.createBindGroup({ "overflow", layout }));
    ASSERT_TRUE(bindGroups.back().isValid());
    EXPECT_EQ(log.count(spdlog::level::info, "Internal BindGroup pool out of memory, creating additional pool"), 1);
    const std::vector<Handle<BindGroupPool_t>> pools = deviceRecord()->bindGroupPools;
    ASSERT_EQ(pools.size(), 2u);
    EXPECT_EQ(resourceManager()->getBindGroup(bindGroups.back())->bindGroupPoolHandle, pools[1]);

    bindGroups.erase(bindGroups.begin()); // room in the first pool, but later groups use the newest
    // Creation does not go back to older pools, so the place just freed stays unused.
    BindGroup later = m_device.createBindGroup({ "later", layout });
    EXPECT_EQ(resourceManager()->getBindGroup(later)->bindGroupPoolHandle, pools[1]);
}

TEST_F(BindGroupTest, OptionsThatDoNotFitThePoolAreLoggedAndTolerated)
{
    BindGroupLayout layout = uniformLayout();
    LogCapture log;
    BindGroupOptions explicitFree{ "explicit", layout };
    // With no pool handle the group comes from an internal pool, which conflicts with opting out
    // of implicit free. The conflict is logged and the group is still valid.
    explicitFree.implicitFree = false;
    BindGroup kept = m_device.createBindGroup(explicitFree);
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(log.count(spdlog::level::err,
                        "BindGroups with explicit free option must not use internal pools since these can't be reset. "
                        "Please provide a valid BindGroupPool handle or set implicitFree to true."),
              1);

    // Freeing a single set of a pool made without the free flag is invalid: the set stays in its
    // pool instead, and the validation layer sees no such call.
    const Handle<BindGroupPool_t> pool = smallPool(0);
    // The trailing true is implicitFree, which a pool created with flags 0 cannot honour.
    BindGroup unfreeable = m_device.createBindGroup({ "unfreeable", layout, {}, 0, pool, true });
    EXPECT_TRUE(unfreeable.isValid());
    EXPECT_EQ(log.count(spdlog::level::err,
                        "BindGroupPool does not support individual BindGroup free. Please change BindGroupPool creation "
                        "flags or set implicitFree to false."),
              1);
    unfreeable = BindGroup();
    // One group is still listed after its wrapper is gone; the set is released when the pool
    // itself is deleted.
    EXPECT_EQ(resourceManager()->getBindGroupPool(pool)->bindGroups.size(), 1u);
    resourceManager()->deleteBindGroupPool(pool);
}

TEST_F(BindGroupTest, BindGroupsOfADeletedPoolRefuseUpdatesAndAreNotDeleted)
{
    BindGroupLayout layout = uniformLayout();
    Buffer uniforms = m_device.createBuffer({ "uniforms", 256, BufferUsageFlagBits::UniformBufferBit, MemoryUsage::CpuToGpu }, nullptr);
    const Handle<BindGroupPool_t> pool = smallPool(VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
    BindGroup bindGroup = m_device.createBindGroup({ "orphan", layout, {}, 0, pool });
    // Kept separately because the wrapper is emptied below, and the record has to be looked up
    // after that.
    const Handle<BindGroup_t> handle = bindGroup.handle();

    // Deleting the pool frees its descriptor sets with it, yet the group's record survives with a
    // null set, which is how the later update can tell.
    resourceManager()->deleteBindGroupPool(pool);
    ASSERT_NE(resourceManager()->getBindGroup(handle), nullptr);
    EXPECT_EQ(resourceManager()->getBindGroup(handle)->descriptorSet, VK_NULL_HANDLE);

    LogCapture log;
    bindGroup.update({ 0, UniformBufferBinding{ uniforms } });
    EXPECT_EQ(log.count(spdlog::level::err,
                        "BindGroup Vulkan Handle is NULL, unable to update. This can happen if the BindGroupPool has been reset."),
              1);
    // With a null set, dropping the wrapper leaves the record in place, so the same handle still
    // resolves.
    bindGroup = BindGroup();
    EXPECT_NE(resourceManager()->getBindGroup(handle), nullptr) << "nothing is left to free";
}

} // namespace
